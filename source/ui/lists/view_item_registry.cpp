/*
 * Records pad and pattern components as weak references in the shared ViewItemLists and hands out
 * copies of either list as plain pointers, null for any component destroyed since; each access
 * holds the lists' one mutex.
 */
#include "ui/lists/view_item_registry.h"

#include <mutex>
#include <vector>

namespace mirra
{

namespace
{
juce::Array<juce::Component*> snapshot (const std::vector<juce::WeakReference<juce::Component>>& list)
{
    juce::Array<juce::Component*> items;
    // The list is read only while this lock is held, so a concurrent register or clear cannot
    // change it during the copy.
    std::lock_guard<std::mutex> guard (ViewItemListsObject().lock);
    for (auto& entry : list)
        items.add (entry.get());
    return items;
}
} // namespace

void RegisterPadViewItem (juce::Component* component)
{
    auto& lists = ViewItemListsObject();
    std::lock_guard<std::mutex> guard (lists.lock);
    lists.pads.emplace_back (component);
}

void RegisterPatternViewItem (juce::Component* component)
{
    auto& lists = ViewItemListsObject();
    std::lock_guard<std::mutex> guard (lists.lock);
    lists.patterns.emplace_back (component);
}

juce::Array<juce::Component*> GetPadViewItems()
{
    return snapshot (ViewItemListsObject().pads);
}
juce::Array<juce::Component*> GetPatternViewItems()
{
    return snapshot (ViewItemListsObject().patterns);
}

void ClearViewLists()
{
    auto& lists = ViewItemListsObject();
    std::lock_guard<std::mutex> guard (lists.lock);
    lists.pads.clear();
    lists.pads.shrink_to_fit();
    lists.patterns.clear();
    lists.patterns.shrink_to_fit();
}

} // namespace mirra
