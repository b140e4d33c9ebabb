/*
 * Gives each pop-up an identity kept as a component property, and implements the dimming backdrop
 * that holds one pop-up. The backdrop shows its content, passes key presses to it and centres it
 * on the first layout. When file drops are passed on, it hands them to the first interested target
 * under the drop point. When it is destroyed it hides the content, and deletes it when ownsContent
 * is set.
 */
#include "ui/popups/modal_view.h"

namespace mirra
{
namespace
{
const juce::Identifier identityKey ("popupIdentity");
} // namespace

int64_t AssignPopupIdentity (juce::Component& popup)
{
    // fetch_add returns the value it held before adding one, so concurrent callers never share an
    // identity.
    const auto id = NextPopupIdentity().fetch_add (1);
    popup.getProperties().set (identityKey, (juce::int64) id);
    return id;
}

int64_t PopupIdentity (const juce::Component* popup)
{
    if (popup == nullptr)
        return 0;
    // A component that was never given an identity reads the default 0, the same result as a null
    // pointer.
    return (int64_t) (juce::int64) popup->getProperties().getWithDefault (identityKey, (juce::int64) 0);
}

ModalView::ModalView (juce::Component* c) : content (c)
{
    if (content != nullptr)
    {
        content->setVisible (true);
        addAndMakeVisible (content);
    }
}

ModalView::~ModalView()
{
    if (content != nullptr)
    {
        content->setVisible (false);
        // With ownsContent false the content is only hidden and stays the caller's to free.
        if (ownsContent)
            delete content;
    }
}

void ModalView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillAll();
}

bool ModalView::keyPressed (const juce::KeyPress& key)
{
    // Keys go only to the content; a backdrop without content reports every key as unused.
    return content != nullptr && content->keyPressed (key);
}

void ModalView::filesDropped (const juce::StringArray& files, int x, int y)
{
    auto* editor = getParentComponent();
    if (editor == nullptr)
        return;
    const auto at = editor->getLocalPoint (this, juce::Point<int> (x, y));
    // What lies under the point without this backdrop.
    setInterceptsMouseClicks (false, false);
    // Clicks are switched off only around the hit test, so getComponentAt finds what lies beneath
    // the backdrop, and they are switched back on before any target is called.
    auto* below = editor->getComponentAt (at);
    setInterceptsMouseClicks (true, true);
    // Walks up from the hit component and stops after the editor; the first interested target gets
    // the files in its own coordinates, and a drop nobody wants is ignored.
    for (auto* c = below; c != nullptr; c = c == editor ? nullptr : c->getParentComponent())
    {
        auto* target = dynamic_cast<juce::FileDragAndDropTarget*> (c);
        if (target != nullptr && target->isInterestedInFileDrag (files))
        {
            const auto local = c->getLocalPoint (editor, at);
            target->filesDropped (files, local.x, local.y);
            return;
        }
    }
}

void ModalView::resized()
{
    // Content already moved away from the origin is left alone, so only a freshly added pop-up is
    // centred and later resizes do not move it.
    if (content == nullptr || content->getPosition() != juce::Point<int>())
        return;
    if (getWidth() < content->getWidth())
        content->setBounds (0, 0, getWidth(), content->getHeight());
    const int x = getWidth() / 2 - content->getWidth() / 2;
    // For example, a 450 x 150 pop-up in an 800 x 600 backdrop lands at (175, 225); content taller
    // than the backdrop is pinned to the top edge.
    const int y = juce::jmax (0, getHeight() / 2 - content->getHeight() / 2);
    content->setTopLeftPosition (x, y);
}
} // namespace mirra
