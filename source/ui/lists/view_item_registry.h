#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>
#include <vector>

namespace mirra
{

// The pad and pattern items of the bank views, kept beside the notification bus for the project
// panel's drag handling. The entries are weak references: an item destroyed without being removed
// reads as null. Not part of any broadcast.
void RegisterPadViewItem (juce::Component* component);
void RegisterPatternViewItem (juce::Component* component);
juce::Array<juce::Component*> GetPadViewItems();
juce::Array<juce::Component*> GetPatternViewItems();
// Empties both lists and frees their storage.
void ClearViewLists();

// The two lists and their lock (the program's, in InterfaceObjects).
struct ViewItemLists
{
    std::mutex lock;
    std::vector<juce::WeakReference<juce::Component>> pads;
    std::vector<juce::WeakReference<juce::Component>> patterns;
};
ViewItemLists& ViewItemListsObject();

} // namespace mirra
