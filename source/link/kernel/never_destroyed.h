#pragma once

// A function-local static that is built on first use and never destroyed. The exit handlers run
// in the reverse order of their registration, and a function-local static registers its
// destructor when it is first built: one built after the program's objects (any seam or part first
// reached by a running processor or job) would be destroyed before the program's end stops the
// threads that still call it (program/program_end.h). This one registers nothing; its storage
// is the module's own, so nothing is left on the heap either.
//
//     SomeSeam& seam() { static NeverDestroyed<SomeSeam> s; return *s; }
//
// Thread: built as a function-local static is (once, whichever thread comes first).

#include <new>
#include <utility>

namespace mirra
{

template <typename T>
class NeverDestroyed
{
public:
    template <typename... Args>
    explicit NeverDestroyed (Args&&... args)
    {
        new (storage) T (std::forward<Args> (args)...);
    }

    T& operator*() noexcept { return *get(); }
    T* operator->() noexcept { return get(); }
    T* get() noexcept { return std::launder (reinterpret_cast<T*> (storage)); }

    NeverDestroyed (const NeverDestroyed&) = delete;
    NeverDestroyed& operator= (const NeverDestroyed&) = delete;

private:
    alignas (T) unsigned char storage[sizeof (T)];
};

} // namespace mirra
