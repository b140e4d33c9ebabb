#include "ui/lists/view_item_registry.h"

#include <mutex>
#include <vector>

namespace mirra
{

namespace
{
std::mutex viewItemLock;
std::vector<juce::WeakReference<juce::Component>> PadViewItemList;
std::vector<juce::WeakReference<juce::Component>> PatternViewItemList;

juce::Array<juce::Component*> snapshot (const std::vector<juce::WeakReference<juce::Component>>& list)
{
    juce::Array<juce::Component*> items;
    std::lock_guard<std::mutex> guard (viewItemLock);
    for (auto& entry : list)
        items.add (entry.get());
    return items;
}
} // namespace

void RegisterPadViewItem (juce::Component* component)
{
    std::lock_guard<std::mutex> guard (viewItemLock);
    PadViewItemList.emplace_back (component);
}

void RegisterPatternViewItem (juce::Component* component)
{
    std::lock_guard<std::mutex> guard (viewItemLock);
    PatternViewItemList.emplace_back (component);
}

juce::Array<juce::Component*> GetPadViewItems()
{
    return snapshot (PadViewItemList);
}
juce::Array<juce::Component*> GetPatternViewItems()
{
    return snapshot (PatternViewItemList);
}

void ClearViewLists()
{
    std::lock_guard<std::mutex> guard (viewItemLock);
    PadViewItemList.clear();
    PadViewItemList.shrink_to_fit();
    PatternViewItemList.clear();
    PatternViewItemList.shrink_to_fit();
}

} // namespace mirra
