#include "ui/panels/panel_placeholders.h"

#include "ui/lists/pad_view_items.h"

namespace mirra
{
ProjectBankComponent::ProjectBankComponent() : PlaceholderPanel ("ProjectBankComponent")
{
    padCollection.setGrid (132, 150);
    padCollection.setColumnGap (5);
    padCollection.setRowGap (5);
    for (int bank = 0; bank < 10; ++bank)
        padCollection.addItem (new BankViewItem (bank));
    addAndMakeVisible (padCollection);
}
} // namespace mirra
