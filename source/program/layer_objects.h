#pragma once

// The seats of the layers above the program (the interface and the processor), whose types the
// program may not name. Each such layer keeps its program-wide objects in one struct derived from
// LayerObjects, made on the layer's first use and destroyed with the program's objects, so a
// rebuilt program (ScopedProgram in the tests) gives that layer fresh objects too.

#include <atomic>
#include <memory>

namespace mirra
{

class LayerObjects
{
public:
    virtual ~LayerObjects() = default;
};

class LayerSlot
{
public:
    LayerSlot() = default;
    ~LayerSlot() { delete objects.exchange (nullptr); }

    // The layer's objects, made by the first call from any thread (no lock is held: should two
    // threads race, one keeps its objects and the other's are deleted unused).
    template <typename Layer>
    Layer& get()
    {
        auto* current = objects.load (std::memory_order_acquire);
        if (current == nullptr)
        {
            auto made = std::make_unique<Layer>();
            if (objects.compare_exchange_strong (current, made.get(), std::memory_order_acq_rel))
                current = made.release();
        }
        return static_cast<Layer&> (*current);
    }

    LayerSlot (const LayerSlot&) = delete;
    LayerSlot& operator= (const LayerSlot&) = delete;

private:
    std::atomic<LayerObjects*> objects { nullptr };
};

// The seats of the interface (source/ui/) and of the processor (source/processor/).
LayerSlot& InterfaceLayerSlot();
LayerSlot& ProcessorLayerSlot();

} // namespace mirra
