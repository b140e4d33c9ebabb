/*
 * Builds the project panel: a header with the project chooser, a name edit button, init, import
 * and export buttons and a bin; tabs holding the pad grid, the pattern grid and the project
 * settings; and a connection strip with a device chooser and connect, disconnect and exit buttons.
 * Notification bus messages drive every refresh. A pad or pattern drag starts on a bus message and
 * shows a floating copy that mouseDrag moves. mouseUp turns the drop into a move, copy or delete
 * request. State is shared through SharedTiles (drag source, range anchors, info mode), the link
 * flags and the editor services.
 */
#include "ui/panels/project_bank_panel.h"
#include "sample/jobs/app_event_posts.h"

#include "link/device/link_flags.h"
#include "model/app/texts.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/param_accessor.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/sample_task.h"
#include "ui/editor_services.h"
#include "ui/lists/view_item_registry.h"
#include "ui/look/look_and_feel.h"
#include "ui/panels/project_dialogs.h"

namespace mirra
{
namespace
{

// Reads the modifier state at the time of the call rather than from an event, so key-state
// handlers and drops see Ctrl and Shift as they are now.
juce::ModifierKeys modifiers()
{
    return juce::ModifierKeys::currentModifiers;
}

// The pictures are drawn here rather than read from files: a pencil, a bin and the device.
juce::Image drawPencil (juce::Colour body, juce::Colour tip)
{
    // Draws a 128-pixel square: a shaft and a triangular tip, built around the origin and then
    // rotated by a quarter turn of pi and moved to the centre at 64, 64.
    juce::Image image (juce::Image::ARGB, 128, 128, true);
    juce::Graphics g (image);
    juce::Path shaft;
    shaft.addRectangle (-12.0f, -50.0f, 24.0f, 80.0f);
    juce::Path point;
    point.addTriangle (-12.0f, 30.0f, 12.0f, 30.0f, 0.0f, 56.0f);
    const auto place =
        juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f).translated (64.0f, 64.0f);
    g.setColour (body);
    g.fillPath (shaft, place);
    g.setColour (tip);
    g.fillPath (point, place);
    return image;
}

juce::Image drawBin()
{
    // Draws a 512-pixel square: a lid with a handle, a tapering can, and three white slots at x
    // 190, 246 and 302.
    juce::Image image (juce::Image::ARGB, 512, 512, true);
    juce::Graphics g (image);
    g.setColour (juce::Colour (0xff404040));
    g.fillRoundedRectangle (96.0f, 80.0f, 320.0f, 40.0f, 12.0f);
    g.fillRect (216.0f, 48.0f, 80.0f, 40.0f);
    juce::Path can;
    can.startNewSubPath (120.0f, 136.0f);
    can.lineTo (392.0f, 136.0f);
    can.lineTo (360.0f, 470.0f);
    can.lineTo (152.0f, 470.0f);
    can.closeSubPath();
    g.fillPath (can);
    g.setColour (juce::Colours::white);
    for (int i = 0; i < 3; ++i)
        g.fillRect (190.0f + 56.0f * (float) i, 180.0f, 20.0f, 250.0f);
    return image;
}

juce::Image drawDevice()
{
    // Draws the device at 201 by 311: a body, a 4 by 4 pad grid on 42-pixel steps (34-pixel pads
    // with 8-pixel gaps) and a screen rectangle above it.
    juce::Image image (juce::Image::ARGB, 201, 311, true);
    juce::Graphics g (image);
    g.setColour (juce::Colour (0xff303030));
    g.fillRoundedRectangle (4.0f, 4.0f, 193.0f, 303.0f, 14.0f);
    g.setColour (juce::Colour (0xff9a9a9a));
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            g.fillRoundedRectangle (22.0f + 42.0f * (float) column, 130.0f + 42.0f * (float) row, 34.0f, 34.0f, 4.0f);
    g.setColour (juce::Colour (0xff6fb6ff));
    g.fillRect (22.0f, 24.0f, 157.0f, 80.0f);
    return image;
}

} // namespace

bool PanelKeyDown (int keyCode)
{
    // Polls the live key state rather than relying on an event, as keyStateChanged needs for the
    // space key.
    return juce::KeyPress::isKeyCurrentlyDown (keyCode);
}

PadViewItem* GetPadTile (int index)
{
    // Returns nullptr for an index outside the registry or for a tile that is not a PadViewItem.
    const auto tiles = GetPadViewItems();
    return juce::isPositiveAndBelow (index, tiles.size()) ? dynamic_cast<PadViewItem*> (tiles[index]) : nullptr;
}

PatternViewItem* GetPatternTile (int index)
{
    const auto tiles = GetPatternViewItems();
    return juce::isPositiveAndBelow (index, tiles.size()) ? dynamic_cast<PatternViewItem*> (tiles[index]) : nullptr;
}

//==============================================================================
EditButton::EditButton()
    : light (drawPencil (juce::Colour (0xffe0e0e0), juce::Colour (0xffffc080))),
      grey (drawPencil (juce::Colour (0xff7a7a7a), juce::Colour (0xff5a5a5a)))
{
    setName ("editButton");
}

void EditButton::paintButton (juce::Graphics& g, bool, bool down)
{
    // Both images are drawn once in the constructor. The grey one shows while the button is held
    // down or disabled; the mouse-over state is ignored.
    const auto& image = (down || ! isEnabled()) ? grey : light;
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setOpacity (1.0f);
    // Fills the central 60 percent of the button, leaving a 20 percent margin on each side.
    g.drawImage (image, { 0.2f * w, 0.2f * h, 0.6f * w, 0.6f * h }, juce::RectanglePlacement::stretchToFit);
}

//==============================================================================
BinComponent::BinComponent() : bin (drawBin())
{
    setName ("binComponent");
    imageComponent.setImagePlacement (juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::centred);
    // The image takes no clicks, so hit tests during a drop fall through to the bin component
    // itself.
    imageComponent.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (imageComponent);
}

void BinComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffffffff));
    // The red outline marks that the floating copy is over the bin, as dragStep sets it.
    if (hovered)
    {
        g.setColour (juce::Colour (0xffff0000));
        g.drawRect (getLocalBounds().toFloat(), 1.0f);
    }
}

void BinComponent::resized()
{
    const int w = getWidth();
    // The image is kept square at the full width. Nothing is drawn for a zero width, since no
    // image of zero size is made.
    imageComponent.setBounds (0, 0, w, w);
    if (w <= 0)
        return;
    juce::Image scaled (juce::Image::ARGB, w, w, true);
    juce::Graphics g (scaled);
    g.drawImage (bin, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) w), juce::RectanglePlacement::centred);
    imageComponent.setImage (scaled);
}

void BinComponent::setVisible (bool shouldBeVisible)
{
    // Clears the hover mark on hide, so the next drag does not start with a red outline left over.
    if (! shouldBeVisible && hovered)
    {
        hovered = false;
        repaint();
    }
    juce::Component::setVisible (shouldBeVisible);
}

//==============================================================================
ConnectionComponent::ConnectionComponent() : device (drawDevice())
{
    setName ("connectionView");
    imageComponent.setImagePlacement (juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::centred);
    addAndMakeVisible (imageComponent);
    label.setFont (GetSharedTypeface().withHeight (14.0f));
    label.setText (MessageText (47), juce::dontSendNotification);
    addAndMakeVisible (label);
}

void ConnectionComponent::enablementChanged()
{
    // The label switches between two texts with the enabled state; NOTIFY_CONNECTION_LOST disables
    // this component.
    label.setText (MessageText (isEnabled() ? 47 : 50), juce::dontSendNotification);
}

void ConnectionComponent::paint (juce::Graphics& g)
{
    g.setColour (findColour (colourConnectionOutline));
    g.drawRoundedRectangle (getLocalBounds().toFloat(), 5.0f, 2.0f);
}

void ConnectionComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // The picture is a square of height minus 4, and the label starts at x = h. With the 120 by 40
    // bounds from the panel, the image is 36 pixels and the label is 80 pixels wide.
    imageComponent.setBounds (2, 2, juce::jmax (0, h - 4), juce::jmax (0, h - 4));
    const int s = imageComponent.getHeight();
    if (s > 0)
    {
        juce::Image scaled (juce::Image::ARGB, s, s, true);
        juce::Graphics g (scaled);
        g.drawImage (device, juce::Rectangle<float> (0.0f, 0.0f, (float) s, (float) s),
                     juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid
                         | juce::RectanglePlacement::onlyReduceInSize);
        imageComponent.setImage (scaled);
    }
    label.setBounds (h, 0, juce::jmax (0, w - h), h);
}

//==============================================================================
ProjectSettingsComponent::ProjectSettingsComponent()
{
    setName ("ProjectSettingsComponent");
    tempoSelect = std::make_unique<SampleParameterComponentsCombo> (PrmProjectTempoUse);
    addAndMakeVisible (*tempoSelect);
    // Each control is registered on the bus, and the destructor removes every one of them, so no
    // message reaches a deleted control.
    AddListener (tempoSelect.get());
    projectTempo = std::make_unique<SampleParameterComponentsSlider> (PrmProjectTempo);
    addAndMakeVisible (*projectTempo);
    AddListener (projectTempo.get());
    for (int i = 0; i < 10; ++i)
    {
        bankTempos[i] = std::make_unique<SampleParameterComponentsSlider> (PrmBankTempoA + i);
        addAndMakeVisible (*bankTempos[i]);
        AddListener (bankTempos[i].get());
    }
    for (int i = 0; i < 10; ++i)
    {
        bankVolumes[i] = std::make_unique<SampleParameterComponentsSliderReverse> (PrmBankVolumeA + i);
        addAndMakeVisible (*bankVolumes[i]);
        AddListener (bankVolumes[i].get());
    }
    updateEnablement();
}

ProjectSettingsComponent::~ProjectSettingsComponent()
{
    RemoveListener (tempoSelect.get());
    RemoveListener (projectTempo.get());
    for (auto& slider : bankTempos)
        RemoveListener (slider.get());
    for (auto& slider : bankVolumes)
        RemoveListener (slider.get());
}

void ProjectSettingsComponent::updateEnablement()
{
    // Exactly one tempo source is editable: the project tempo when its use parameter is non-zero,
    // and otherwise the ten bank tempos.
    const bool projectTempoUsed = PrmPadSmpl().GetValue (PrmProjectTempoUse, -1) != 0;
    projectTempo->setParameterEnabled (projectTempoUsed);
    for (auto& slider : bankTempos)
        slider->setParameterEnabled (! projectTempoUsed);
}

void ProjectSettingsComponent::resized()
{
    const int half = getWidth() / 2;
    juce::Component* left[12] = { tempoSelect.get(), projectTempo.get() };
    for (int i = 0; i < 10; ++i)
        left[2 + i] = bankTempos[i].get();
    // The left column stacks the tempo chooser, the project tempo and the ten bank tempos in
    // 26-pixel rows, so row i is at y = 26 * i.
    for (int i = 0; i < 12; ++i)
        left[i]->setBounds (5, 26 * i, half - 20, 26);
    // Volume i starts at y = 52 + 26 * i, the same row as bank tempo i, which is row 2 + i on the
    // left.
    for (int i = 0; i < 10; ++i)
        bankVolumes[i]->setBounds (half + 5, 52 + 26 * i, half - 80, 26);
}

void ProjectSettingsComponent::handleMessage (const juce::Message& message)
{
    auto* m = dynamic_cast<const CustomMessage*> (&message);
    if (m == nullptr)
        return;
    if (m->id == NOTIFY_PARAM_CHANGED)
    {
        // Only a change carrying 100 repaints, but every parameter change rechecks which tempo
        // controls are enabled.
        if (m->intValue == 100)
            repaint();
        updateEnablement();
    }
    else if (m->id == NOTIFY_PROJECT_CHANGED)
    {
        updateEnablement();
        repaint();
    }
}

//==============================================================================
void ProjectEditTabbedComponent::currentTabChanged (int index, const juce::String&)
{
    auto* editor = GetMainEditorHost();
    // Tab order is pads 0, patterns 1, settings 2. The pattern tab hides the sample editor view,
    // and the panel then sends 0.
    if (index == 1)
    {
        if (editor != nullptr)
            editor->showSampleEditView (false);
        NotifyListeners (NOTIFY_PROJECT_SETTINGS, 0, 0.0f);
        return;
    }
    if (editor != nullptr)
        editor->showSampleEditView (true);
    // Sends 1 for the pad tab and 0 for the settings tab. ProjectBankComponent shows the info mode
    // chooser only on a non-zero value, so it is visible only with the pad tab.
    NotifyListeners (NOTIFY_PROJECT_SETTINGS, index == 0 ? 1 : 0, 0.0f);
}

//==============================================================================
ProjectBankComponent::ProjectBankComponent() : juce::Component ("ProjectBankComponent")
{
    // Creates a named button with its text from MessageText and reports its clicks to this panel's
    // buttonClicked.
    auto makeButton = [this] (std::unique_ptr<juce::TextButton>& button, const juce::String& name, int text)
    {
        button = std::make_unique<juce::TextButton> (name);
        button->setButtonText (MessageText (text));
        addAndMakeVisible (*button);
        button->addListener (this);
    };
    makeButton (initButton, "initButton", 16);
    makeButton (importButton, "importButton", 8);
    makeButton (exportButton, "exportButton", 10);

    tabs = std::make_unique<ProjectEditTabbedComponent>();
    tabs->setName ("tabs");

    padCollection.setName ("padCollection");
    padCollection.setGrid (132, 150);
    padCollection.setColumnGap (5);
    padCollection.setRowGap (5);
    // One bank item per bank, 0 to 9. Each of its tiles is registered so that drags, drops and
    // GetPadTile can find it through GetPadViewItems.
    for (int bank = 0; bank < 10; ++bank)
    {
        auto* item = new BankViewItem (bank);
        padCollection.addItem (item);
        for (auto* tile : item->collection.container.items)
            RegisterPadViewItem (tile);
    }
    // The tabs are added before the tabbed component shows: adding the first tab selects it, and
    // the panel is not yet in the editor, so the selection reaches no view.
    tabs->addTab (MessageText (21), findColour (colourProjectTab), &padCollection, false);

    patternCollection.setName ("patternCollection");
    patternCollection.setGrid (132, 150);
    patternCollection.setColumnGap (5);
    patternCollection.setRowGap (5);
    for (int bank = 0; bank < 10; ++bank)
    {
        auto* item = new BankPtnViewItem (bank);
        patternCollection.addItem (item);
        for (auto* tile : item->collection.container.items)
            RegisterPatternViewItem (tile);
    }
    // The final false leaves ownership with this panel: the two collections are members and the
    // settings tab is a unique_ptr.
    tabs->addTab (MessageText (28), findColour (colourProjectTab), &patternCollection, false);

    settingsTab = std::make_unique<ProjectSettingsComponent>();
    tabs->addTab (MessageText (22), findColour (colourProjectTab), settingsTab.get(), false);
    // The settings tab reacts to parameter and project changes through the bus, as its
    // handleMessage shows.
    AddListener (settingsTab.get());

    // With nested events on, drags that begin on any tile reach this panel's mouseDrag and
    // mouseUp.
    padCollection.addMouseListener (this, true);
    patternCollection.addMouseListener (this, true);
    // Key events then go to keyPressed and keyStateChanged, which handle preview play, range
    // clearing and the copy mark.
    addKeyListener (this);

    binComponent = std::make_unique<BinComponent>();
    addAndMakeVisible (*binComponent);
    // The bin is shown only while a floating copy is being dragged.
    binComponent->setVisible (false);

    projectCombo = std::make_unique<SampleParameterComponentsCombo> (PrmProject);
    projectCombo->setName ("projectCombo");
    addAndMakeVisible (*projectCombo);
    AddListener (projectCombo.get());

    addAndMakeVisible (*tabs);

    captionLabel = std::make_unique<juce::Label> ("captionLabel", juce::String());
    captionLabel->setFont (GetLookFont());
    addAndMakeVisible (*captionLabel);

    editButton = std::make_unique<EditButton>();
    addAndMakeVisible (*editButton);
    editButton->addListener (this);
    makeButton (appSettingsButton, "appSettingsButton", 20);

    // The connection strip.
    connectionView = std::make_unique<ConnectionComponent>();
    addAndMakeVisible (*connectionView);
    connectionView->setVisible (false);
    deviceCombo = std::make_unique<juce::ComboBox> ("deviceCombo");
    deviceCombo->addListener (this);
    addAndMakeVisible (*deviceCombo);
    makeButton (connectButton, "connectButton", 48);
    makeButton (disconnectButton, "disconnectButton", 49);
    exitButton = std::make_unique<juce::TextButton> ("exitButton");
    exitButton->addListener (this);
    addAndMakeVisible (*exitButton);
    exitButton->setButtonText ("VEX9 EXIT");

    infoModeLabel = std::make_unique<juce::Label> ("infoModeLabel", juce::String());
    infoModeLabel->setText (MessageText (35), juce::dontSendNotification);
    infoModeLabel->setFont (GetSharedTypeface().withHeight (14.0f));
    addAndMakeVisible (*infoModeLabel);

    infoModeCombo = std::make_unique<juce::ComboBox> ("infoModeCombo");
    infoModeCombo->addListener (this);
    // Five info modes with ids 1 to 5; comboBoxChanged stores the zero-based index.
    for (int i = 0; i < 5; ++i)
        infoModeCombo->addItem (MessageText (30 + i), i + 1);
    // The asynchronous change later sets PadInfoMode to 0 through comboBoxChanged.
    infoModeCombo->setSelectedItemIndex (0, juce::sendNotificationAsync);
    addAndMakeVisible (*infoModeCombo);

    refreshDeviceList();

    hideOverlay = std::make_unique<HideComponent>();
    hideOverlay->setName ("hideOverlay");
    // Added after the tabs, so the overlay sits above them when it is visible.
    addAndMakeVisible (*hideOverlay);
    updateWorkingModeOverlay (-1);
    updateConnectionCaption();
}

ProjectBankComponent::~ProjectBankComponent()
{
    // Leaves the bus before the controls are destroyed, so no message reaches a deleted control.
    RemoveListener (projectCombo.get());
    RemoveListener (settingsTab.get());
    removeKeyListener (this);
    padCollection.removeMouseListener (this);
    patternCollection.removeMouseListener (this);
    // The floating copies are children of this panel and go first, before the components they
    // overlap.
    draggedPatternCopy.reset();
    draggedPadCopy.reset();
    hideOverlay.reset();
    infoModeCombo.reset();
    infoModeLabel.reset();
    exitButton.reset();
    disconnectButton.reset();
    connectButton.reset();
    deviceCombo.reset();
    connectionView.reset();
    appSettingsButton.reset();
    editButton.reset();
    captionLabel.reset();
    projectCombo.reset();
    binComponent.reset();
    // The tabbed component is destroyed before the settings tab it shows but does not own.
    tabs.reset();
    settingsTab.reset();
    // Empties the tile registries in the body, before the member collections holding the tiles are
    // destroyed.
    ClearViewLists();
}

void ProjectBankComponent::paint (juce::Graphics& g)
{
    g.setColour (findColour (colourSampleEditTab));
    // The band behind the 40-pixel header row.
    g.fillRect (0, 0, getWidth(), 40);
    g.setColour (findColour (colourProjectPanel));
    g.drawRoundedRectangle (getLocalBounds().toFloat(), 5.0f, 2.0f);
}

void ProjectBankComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    projectCombo->setBounds (5, 4, 165, 20);
    captionLabel->setBounds (5, 24, 480, 20);
    editButton->setBounds (170, 4, 20, 20);
    initButton->setBounds (200, 4, 80, 20);
    importButton->setBounds (282, 4, 80, 20);
    exportButton->setBounds (364, 4, 80, 20);
    binComponent->setBounds (454, 2, 36, 36);
    tabs->setBounds (3, 40, 695, 350);
    // The overlay covers the header and most of the tab area when a device working mode hides
    // them.
    hideOverlay->setBounds (3, 0, 695, 360);
    infoModeLabel->setBounds (w - 210, 4, 120, 20);
    infoModeCombo->setBounds (w - 132, 4, 120, 20);
    appSettingsButton->setBounds (w - 132, h - 30, 126, 20);
    connectionView->setBounds (w / 4 + 80, h - 40, 120, 40);
    deviceCombo->setBounds (w - 315, h - 30, 90, 20);
    // Connect, disconnect and the device chooser share one place. refreshDeviceList shows at most
    // one of the three in each case.
    connectButton->setBounds (deviceCombo->getBounds());
    disconnectButton->setBounds (deviceCombo->getBounds());
    exitButton->setBounds (w - 225, h - 30, 72, 20);
}

//==============================================================================
void ProjectBankComponent::buttonClicked (juce::Button* button)
{
    // Makes a dialog only when an editor host exists. Its pointer travels to the main editor as
    // the message's integer value.
    auto postDialog = [] (int mode)
    {
        if (GetMainEditorHost() != nullptr)
            PostToMainEditor (NOTIFY_SHOW_POPUP,
                              (int64_t) (juce::pointer_sized_int) new ImportExportProjectDialog (mode));
    };
    if (button == initButton.get())
        postDialog (ImportExportProjectDialog::initializeProject);
    else if (button == importButton.get())
        postDialog (ImportExportProjectDialog::importOnProject);
    else if (button == exportButton.get())
        postDialog (ImportExportProjectDialog::exportProject);
    else if (button == editButton.get())
        postDialog (ImportExportProjectDialog::projectNameEdit);
    else if (button == appSettingsButton.get())
    {
        if (auto* editor = GetMainEditorHost())
            editor->openAppSettings();
    }
    else if (button == connectButton.get())
        PostReconnect (1);
    else if (button == disconnectButton.get())
    {
        // After the disconnect request, the flag records that the user asked for it.
        PostReconnect (0);
        GetLinkFlags().userDisconnect = 1;
    }
    else if (button == exitButton.get())
        PostDeviceRequest58();
}

void ProjectBankComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == infoModeCombo.get())
    {
        // Clamps the index to the five modes, 0 to 4, and tells the tiles through a look change to
        // redraw with it.
        SharedTiles().PadInfoMode = juce::jlimit (0, 4, infoModeCombo->getSelectedItemIndex());
        NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
        repaint();
    }
    else if (box == deviceCombo.get())
    {
        // Nothing selected (the list was cleared) asks for nothing: a request with -1 would be
        // taken for a connection.
        const int id = deviceCombo->getSelectedId();
        // Id 1 ("None") posts 0, the same request as the disconnect button. The entry for port k
        // has id k + 1 and posts k, so the connect button's 1 asks for the first port.
        if (id > 0)
            PostReconnect (id - 1);
    }
}

//==============================================================================
void ProjectBankComponent::updateConnectionCaption()
{
    if (IsDeviceMode())
    {
        captionLabel->setText ("Connected to MIRRA-VEX9", juce::dontSendNotification);
        importButton->setButtonText (MessageText (8));
        exportButton->setButtonText (MessageText (10));
        return;
    }
    // The folder builders mix separators; the caption shows the folder as the file system names it.
    juce::String path =
        LocalPathFile (juce::String (ProjectFolderPath (PrmPadSmpl().GetValue (PrmProject, -1)))).getFullPathName()
        + "/";
    // Home is replaced only as whole folders: "/home/al" is no prefix of "/home/alice/".
    auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    // Home is ended with a separator so only whole folder names match: "/home/alice" becomes
    // "/home/alice/", and "/home/alice/projects/3/" shows as "~/projects/3/".
    if (! home.endsWithChar ('/'))
        home += "/";
    // A home of just "/" would prefix every path, so it is never abbreviated.
    if (home.length() > 1 && path.startsWith (home))
        path = "~/" + path.substring (home.length());
    captionLabel->setText (path, juce::dontSendNotification);
    importButton->setButtonText (MessageText (9));
    exportButton->setButtonText (MessageText (11));
}

void ProjectBankComponent::refreshDeviceList()
{
    // The asynchronous clear reaches comboBoxChanged with id 0, which asks for nothing.
    deviceCombo->clear (juce::sendNotificationAsync);
    const auto ports = GetEditorServices().devicePortList();
    const int n = ports.size();
    const bool deviceMode = IsDeviceMode();
    connectButton->setVisible (true);
    // With no ports, only the disconnect and exit buttons may show, and only in device mode.
    if (n == 0)
    {
        connectButton->setVisible (false);
        disconnectButton->setVisible (deviceMode);
        exitButton->setVisible (deviceMode);
        deviceCombo->setVisible (false);
    }
    else if (n == 1)
    {
        deviceCombo->setVisible (false);
        connectButton->setVisible (! deviceMode);
        disconnectButton->setVisible (deviceMode);
        exitButton->setVisible (deviceMode);
    }
    else
    {
        connectButton->setVisible (false);
        disconnectButton->setVisible (false);
        exitButton->setVisible (false);
        // Each entry names its port ("2: ttyACM1"), so the closed chooser, 90 pixels wide, tells
        // the devices apart; the heading names what they are. Headings and separators take no
        // position: entry k is still position k.
        deviceCombo->addItem ("None", 1);
        deviceCombo->addSeparator();
        deviceCombo->addSectionHeading ("QUORIN MIRRA-VEX9");
        for (int k = 1; k <= n; ++k)
            deviceCombo->addItem (juce::String (k) + ": " + ports[k - 1], k + 1);
        // The stored port selection is used as an item index: 0 selects None and k selects port k,
        // because the separator and heading take no index.
        deviceCombo->setSelectedItemIndex (GetLinkFlags().portSelection.load(), juce::sendNotificationAsync);
        deviceCombo->setVisible (true);
    }
    auto& flags = GetLinkFlags();
    // A connection outside remote mode hides the disconnect, exit and chooser controls whatever
    // the port count.
    if (flags.connected.load() != 0 && flags.remoteMode.load() == 0)
    {
        disconnectButton->setVisible (false);
        exitButton->setVisible (false);
        deviceCombo->setVisible (false);
    }
}

void ProjectBankComponent::updateWorkingModeOverlay (int mode)
{
    auto& services = GetEditorServices();
    // Stays 0 offline, so the overlay shows only in device mode.
    int m = 0;
    if (IsDeviceMode())
    {
        if (mode < 0)
            m = services.deviceWorkingMode();
        else
        {
            // Stores and broadcasts only a change. The broadcast comes back to this panel's
            // handleMessage as the same mode, finds it equal and sends nothing further.
            if (mode != services.deviceWorkingMode())
            {
                services.setDeviceWorkingMode (mode);
                NotifyListeners (NOTIFY_DEVICE_STATE, mode, 0.0f);
            }
            m = mode;
        }
    }
    // Any working mode from 1 up hides the tabs behind the overlay, which draws the stored mode.
    if (m >= 1)
    {
        hideOverlay->mode = services.deviceWorkingMode();
        hideOverlay->repaint();
        hideOverlay->setVisible (true);
        tabs->setVisible (false);
    }
    else
    {
        hideOverlay->setVisible (false);
        tabs->setVisible (true);
    }
    // Reapplies the tab colour, since a look change can alter it.
    for (int i = 0; i < tabs->getNumTabs(); ++i)
        tabs->setTabBackgroundColour (i, findColour (colourProjectTab));
}

//==============================================================================
void ProjectBankComponent::handleMessage (const juce::Message& message)
{
    auto* m = dynamic_cast<const CustomMessage*> (&message);
    if (m == nullptr)
        return;
    switch (m->id)
    {
        case NOTIFY_LOOK_CHANGED:
            updateWorkingModeOverlay (-1);
            infoModeCombo->sendLookAndFeelChange();
            deviceCombo->sendLookAndFeelChange();
            updateConnectionCaption();
            repaint();
            break;
        case NOTIFY_PAD_DRAG: startPadDrag(); break;
        case NOTIFY_PATTERN_DRAG: startPatternDrag(); break;
        case NOTIFY_BANK_VIEW_REFRESH:
            // A bank view refresh closes the popup only when the import job reports idle (1).
            if (ImportJobIdle.load() == 1)
                PostToMainEditor (NOTIFY_CLOSE_POPUP, 0);
            break;
        case NOTIFY_DEVICE_SELECTION:
        {
            // The device's selection is adopted only while its project is the one shown: the first
            // status of a device that is being connected arrives before the connect, which adopts
            // it itself (taken here, it would choose another local project and read it).
            if (! IsDeviceMode())
                break;
            auto& services = GetEditorServices();
            // Takes the device's project, bank and pad, then announces the parameter changes so
            // that other panels reread them.
            PrmPadSmpl().SetValue (PrmProject, services.deviceProjectNumber(), -1);
            services.adoptReportedSelection (services.deviceReportedBank(), services.deviceReportedPad());
            NotifyListeners (NOTIFY_PARAM_CHANGED, 132, 0.0f);
            NotifyListeners (NOTIFY_PARAM_CHANGED, 0, 0.0f);
            NotifyListeners (NOTIFY_PARAM_CHANGED, 1, 0.0f);
            break;
        }
        case NOTIFY_PROJECT_SETTINGS:
            // The tab handler sends 1 for the pad tab and 0 otherwise, so info mode is offered
            // only with pads.
            infoModeCombo->setVisible (m->intValue != 0);
            infoModeLabel->setVisible (m->intValue != 0);
            break;
        case NOTIFY_PROJECT_CHANGED:
        {
            auto& flags = GetLinkFlags();
            // The connection picture shows in device mode, enabled again after any earlier
            // NOTIFY_CONNECTION_LOST. Offline it is hidden, and a live connection also hides
            // connect and disconnect.
            if (IsDeviceMode())
            {
                connectionView->setVisible (true);
                connectionView->setEnabled (true);
            }
            else if (flags.connected.load() != 0)
            {
                connectButton->setVisible (false);
                disconnectButton->setVisible (false);
                connectionView->setVisible (false);
            }
            else
                connectionView->setVisible (false);
            refreshDeviceList();
            updateWorkingModeOverlay (-1);
            updateConnectionCaption();
            break;
        }
        case NOTIFY_PORTS_CHANGED: refreshDeviceList(); break;
        case NOTIFY_CONNECTION_MODE:
            // The float value is taken as an item index, in the same order as refreshDeviceList
            // builds.
            deviceCombo->setSelectedItemIndex ((int) m->floatValue, juce::sendNotificationAsync);
            break;
        case NOTIFY_CONNECTION_LOST: connectionView->setEnabled (false); break;
        case NOTIFY_DEVICE_STATE: updateWorkingModeOverlay (m->intValue); break;
        default: break;
    }
}

//==============================================================================
void ProjectBankComponent::startPadDrag()
{
    // One floating copy at a time; repeated drag messages during a drag are ignored.
    if (draggedPadCopy != nullptr)
        return;
    // The copy shows the pad stored as the drag source in SharedTiles and takes no clicks, so hit
    // tests reach the tiles below it.
    draggedPadCopy = std::make_unique<PadViewItem> (SharedTiles().DraggedPadBank, SharedTiles().DraggedPad);
    draggedPadCopy->floatingCopy = true;
    draggedPadCopy->setName ("draggedPadCopy");
    draggedPadCopy->setInterceptsMouseClicks (false, false);
    // Sized like the registered source tile. If none matches, the copy keeps its default size.
    for (auto* tile : GetPadViewItems())
        if (auto* pad = dynamic_cast<PadViewItem*> (tile);
            pad != nullptr && pad->bank == SharedTiles().DraggedPadBank && pad->pad == SharedTiles().DraggedPad)
        {
            draggedPadCopy->setSize (pad->getWidth(), pad->getHeight());
            break;
        }
    // Ctrl at drag start shows the copy mark; keyStateChanged keeps it in step while the drag goes
    // on.
    if (modifiers().isCtrlDown())
    {
        draggedPadCopy->copyMark = 1;
        draggedPadCopy->repaint();
    }
    addAndMakeVisible (*draggedPadCopy);
    binComponent->setVisible (true);
}

void ProjectBankComponent::startPatternDrag()
{
    if (draggedPatternCopy != nullptr)
        return;
    draggedPatternCopy =
        std::make_unique<PatternViewItem> (SharedTiles().DraggedPatternBank, SharedTiles().DraggedPattern);
    draggedPatternCopy->floatingCopy = true;
    draggedPatternCopy->setName ("draggedPatternCopy");
    draggedPatternCopy->setInterceptsMouseClicks (false, false);
    for (auto* tile : GetPatternViewItems())
        if (auto* pattern = dynamic_cast<PatternViewItem*> (tile); pattern != nullptr
            && pattern->bank == SharedTiles().DraggedPatternBank && pattern->pattern == SharedTiles().DraggedPattern)
        {
            draggedPatternCopy->setSize (pattern->getWidth(), pattern->getHeight());
            break;
        }
    if (modifiers().isCtrlDown())
    {
        draggedPatternCopy->copyMark = 1;
        draggedPatternCopy->repaint();
    }
    addAndMakeVisible (*draggedPatternCopy);
    binComponent->setVisible (true);
}

bool ProjectBankComponent::overBin (juce::Point<int> pos) const
{
    // Converts the point from this panel's coordinates into the bin's coordinates before testing
    // it.
    return binComponent->getLocalBounds().contains (binComponent->getLocalPoint (this, pos));
}

void ProjectBankComponent::dragStep (TileBase& copy, const juce::Array<juce::Component*>& tiles, juce::Point<int> pos)
{
    // The copy follows the pointer by its centre.
    copy.setCentrePosition (pos);
    if (overBin (pos))
    {
        if (! binComponent->hovered)
        {
            binComponent->hovered = true;
            binComponent->repaint();
        }
        // Over the bin, no tile is a drop target, so every highlight is cleared.
        for (auto* c : tiles)
            if (auto* tile = dynamic_cast<TileBase*> (c); tile != nullptr && tile->dropHighlight)
            {
                tile->dropHighlight = false;
                tile->repaint();
            }
        return;
    }
    if (binComponent->hovered)
    {
        binComponent->hovered = false;
        binComponent->repaint();
    }
    for (auto* c : tiles)
    {
        auto* tile = dynamic_cast<TileBase*> (c);
        if (tile == nullptr)
            continue;
        // Hidden tabs' tiles fail isShowing, so only the grid on view can take a drop.
        const bool over = tile->isShowing() && tile->getLocalBounds().contains (tile->getLocalPoint (this, pos));
        // The source tile itself, with the same bank and number, is never highlighted.
        const bool other = tile->bank != copy.bank || tile->number != copy.number;
        if (over && other)
        {
            if (! tile->dropHighlight)
            {
                tile->dropHighlight = true;
                tile->repaint();
            }
        }
        else if (tile->dropHighlight)
        {
            tile->dropHighlight = false;
            tile->repaint();
        }
    }
}

void ProjectBankComponent::mouseDrag (const juce::MouseEvent& event)
{
    // Positions are converted to this panel's coordinates because the events come from nested
    // tiles.
    const auto pos = event.getEventRelativeTo (this).getPosition();
    if (draggedPadCopy != nullptr)
        dragStep (*draggedPadCopy, GetPadViewItems(), pos);
    if (draggedPatternCopy != nullptr)
        dragStep (*draggedPatternCopy, GetPatternViewItems(), pos);
}

void ProjectBankComponent::mouseUp (const juce::MouseEvent& event)
{
    const auto pos = event.getEventRelativeTo (this).getPosition();
    const bool inside = getLocalBounds().contains (pos);
    // Ctrl is read at release, so it decides between copy and move whatever was held at the start.
    const bool copy = modifiers().isCtrlDown();
    auto dropOnTiles = [&] (TileBase& dragged, const juce::Array<juce::Component*>& tiles, int& anchor, int moveMode)
    {
        const int project = PrmPadSmpl().GetValue (PrmProject, -1);
        for (auto* c : tiles)
        {
            auto* tile = dynamic_cast<TileBase*> (c);
            if (tile == nullptr)
                continue;
            const bool over = tile->isShowing() && tile->getLocalBounds().contains (tile->getLocalPoint (this, pos));
            const bool other = tile->bank != dragged.bank || tile->number != dragged.number;
            // A request is made only while no range anchor is set (-1).
            if (over && other && anchor == -1)
            {
                // Source and target are in the same project. The copy operation is the code after
                // the move one, so Ctrl sends moveMode + 1.
                PadOpRequest (project, dragged.index(), project, tile->index(), copy ? moveMode + 1 : moveMode);
                anchor = -1;
            }
            if (tile->dropHighlight)
            {
                tile->dropHighlight = false;
                tile->repaint();
            }
        }
    };

    if (draggedPadCopy != nullptr)
    {
        // Moving the copy out empties the member first, so startPadDrag's guard lets the next drag
        // begin.
        auto dragged = std::move (draggedPadCopy);
        // A release outside the panel cancels the drag: nothing is requested, but the copy and bin
        // are still removed.
        if (inside)
        {
            if (overBin (pos))
            {
                // The delete passes the range anchor, which is then cleared.
                PadOpRequestDelete (dragged->index(), SharedTiles().PadRangeAnchor);
                SharedTiles().PadRangeAnchor = -1;
            }
            else
                dropOnTiles (*dragged, GetPadViewItems(), SharedTiles().PadRangeAnchor, PadOpPadMove);
        }
        // Detached from the panel before it is destroyed.
        removeChildComponent (dragged.get());
        dragged.reset();
        binComponent->setVisible (false);
    }
    if (draggedPatternCopy != nullptr)
    {
        auto dragged = std::move (draggedPatternCopy);
        if (inside)
        {
            if (overBin (pos))
            {
                PatternOpRequestDelete (dragged->index(), SharedTiles().PatternRangeAnchor);
                SharedTiles().PatternRangeAnchor = -1;
            }
            else
                dropOnTiles (*dragged, GetPatternViewItems(), SharedTiles().PatternRangeAnchor, PadOpPatternMove);
        }
        removeChildComponent (dragged.get());
        dragged.reset();
        binComponent->setVisible (false);
    }
}

//==============================================================================
bool ProjectBankComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Space is consumed so it reaches no other handler; keyStateChanged does the play and stop.
    return key.getKeyCode() == juce::KeyPress::spaceKey;
}

bool ProjectBankComponent::keyStateChanged (bool, juce::Component*)
{
    const auto mods = modifiers();
    // Shift clears both range anchors, repainting only when one was set.
    if (mods.isShiftDown())
    {
        if (SharedTiles().PadRangeAnchor != -1 || SharedTiles().PatternRangeAnchor != -1)
        {
            SharedTiles().PadRangeAnchor = -1;
            SharedTiles().PatternRangeAnchor = -1;
            repaint();
        }
    }
    if (draggedPadCopy != nullptr)
    {
        // Keeps the copy mark in step with Ctrl while a drag is under way.
        draggedPadCopy->copyMark = mods.isCtrlDown() ? 1 : 0;
        draggedPadCopy->repaint();
    }
    if (draggedPatternCopy != nullptr)
    {
        draggedPatternCopy->copyMark = mods.isCtrlDown() ? 1 : 0;
        draggedPatternCopy->repaint();
    }
    auto* editor = GetMainEditorHost();
    const bool playing = editor != nullptr && editor->isPreviewPlaying();
    const bool spaceDown = PanelKeyDown (juce::KeyPress::spaceKey);
    // Compares the space key with the preview state, so key repeat sends no extra play and
    // releasing space stops only a running preview.
    if (spaceDown && ! playing)
        NotifyListeners (NOTIFY_PREVIEW_PLAY, 0, 0.0f);
    else if (! spaceDown && playing)
        NotifyListeners (NOTIFY_PREVIEW_STOP, 0, 0.0f);
    // Returns false so other listeners also see the key state change.
    return false;
}
} // namespace mirra
