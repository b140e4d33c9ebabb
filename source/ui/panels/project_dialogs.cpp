/*
 * Builds the pop-up dialogs for pad and pattern operations and for project import, export,
 * initialisation, renaming and point entry, plus the text helpers they share. Each constructor
 * shows, hides and labels its children according to the kind or mode it is given, taking its
 * starting values from PrmPadSmpl, ServerAppObject and AppSettingsObject. The button handlers end
 * the dialog in one of two ways. They call closeNow and return at once, or they call closeLater
 * and then open progress and post the job (PadOpPost, SmplTaskRequest*, Post*), which leaves the
 * dialog alive until the close message arrives. The save or import button of
 * ImportExportProjectDialog closes that dialog and hands an ImportExportProjectConfirmationDialog
 * to showDialog.
 */
#include "ui/panels/project_dialogs.h"
#include "sample/jobs/app_event_posts.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/app/server_app.h"
#include "model/app/settings.h"
#include "model/app/texts.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "model/record/name_fields.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/sample_task.h"
#include "ui/look/look_and_feel.h"

namespace mirra
{
namespace
{
// Posts "close every pop-up" to the editor; the dialog goes when the message is delivered.
void closeLater()
{
    // Because closing waits for the message, the rest of the caller's handler may still read
    // members and post work after this call.
    PostToMainEditor (NOTIFY_CLOSE_POPUP, 0);
}

// Closes every pop-up now: the calling dialog is deleted, so callers touch no member afterwards.
void closeNow()
{
    // With no editor host nothing is closed.
    if (auto* editor = GetMainEditorHost())
        editor->closeAllPopups();
}

// The pointer travels inside the message as an integer, so the dialog must come from new. The
// editor takes ownership only when the post succeeds; otherwise the dialog is deleted here and the
// caller must not use it again.
void showDialog (juce::Component* dialog)
{
    if (! PostToMainEditor (NOTIFY_SHOW_POPUP, (int64_t) (juce::pointer_sized_int) dialog))
        delete dialog;
}

// Removing every copy before inserting at 0 keeps one entry per folder, with the most recent
// first.
void moveToFront (juce::StringArray& list, const juce::String& folder)
{
    list.removeString (folder);
    list.insert (0, folder);
}
} // namespace

//==============================================================================
juce::String ProjectExportFolderName (const juce::String& projectName)
{
    // Each character in the set that file names cannot hold becomes '_', and trim drops trailing
    // spaces of the name (the prefix rules out leading ones): "My:Song " gives "PROJECT_My_Song".
    juce::String name = "PROJECT_" + projectName;
    for (auto c : juce::String ("\"*,/:;<>?\\|"))
        name = name.replaceCharacter (c, '_');
    return name.trim();
}

juce::String ProjectExportPath (const juce::String& folder)
{
    // Reads the current project's fixed-size name field and turns its bytes into text, so the
    // folder follows the stored name.
    const auto field = PrmGetProjectName (PrmPadSmpl().GetValue (PrmProject, -1));
    const auto name = NameFieldText (field.data(), (int) field.size());
    // The result is the chosen folder, then two fixed subfolders, then the sanitised project
    // folder, with a trailing "/".
    return juce::File (folder)
               .getChildFile ("QUORIN")
               .getChildFile ("MIRRA-VEX9")
               .getChildFile (ProjectExportFolderName (name))
               .getFullPathName()
        + "/";
}

// True only when that full computed path already exists as a directory; the export flow uses this
// to choose between exportExisting and exportNew.
bool ProjectFolderExists (const juce::String& folder)
{
    return juce::File (ProjectExportPath (folder)).isDirectory();
}

juce::String LocationText (int bank, int index)
{
    // The pad index is 0-based and is shown 1-based: bank 0, index 4 gives "BANK:" followed by
    // BankLetter(0) and " PAD:5".
    return juce::String ("BANK:") + BankLetter (bank) + " PAD:" + juce::String (index + 1);
}

juce::String RangeText (int bank, int index, int bank2, int index2)
{
    // Ranges are ordered by linear position bank * 16 + pad, so either end may be passed first.
    // For (2,3) to (1,15) the positions are 35 and 31, the pairs swap, and the text runs from bank
    // 1 pad 16 to bank 2 pad 4.
    if (bank2 * 16 + index2 < bank * 16 + index)
    {
        std::swap (bank, bank2);
        std::swap (index, index2);
    }
    return "from " + LocationText (bank, index) + " to " + LocationText (bank2, index2);
}

juce::String CutToUtf8Bytes (const juce::String& text, int maxBytes)
{
    // Measures the UTF-8 bytes and not the characters, because the limit belongs to a byte field.
    const char* utf8 = text.toRawUTF8();
    const int size = (int) strlen (utf8);
    if (size <= maxBytes)
        return text;
    int n = maxBytes;
    // Steps back while the byte at the cut point is a continuation byte (10xxxxxx), so the cut
    // lands at the start of a character. For "abé", which is 4 bytes, a limit of 3 points at the
    // second byte of é and backs up to 2, giving "ab". A limit of 0 gives an empty string.
    while (n > 0 && (((unsigned char) utf8[n]) & 0xC0) == 0x80)
        --n;
    return juce::String::fromUTF8 (utf8, n);
}

bool ParseTypedPoint (const juce::String& text, int& value)
{
    // Non-digits are dropped rather than rejected, so "-12" reads as 12 and "1,000" as 1000. With
    // no digits at all the function returns false and value is left untouched.
    const auto digits = text.retainCharacters ("0123456789");
    if (digits.isEmpty())
        return false;
    // Adds up in 64 bits and clamps at the int maximum, stopping at the first overflow. The
    // ten-digit editor can hold 9999999999, which gives 2147483647.
    int64_t v = 0;
    for (auto c : digits)
    {
        v = v * 10 + (c - '0');
        if (v > 2147483647)
        {
            v = 2147483647;
            break;
        }
    }
    value = (int) v;
    return true;
}

void PaintDialogBackground (juce::Component& dialog, juce::Graphics& g)
{
    const float h = (float) dialog.getHeight();
    // The top colour fills the upper two thirds and then blends to the bottom colour at the bottom
    // edge. At height 150 the blend runs from y 100 to y 150.
    g.setGradientFill (juce::ColourGradient (dialog.findColour (colourPopupTop), 0.0f, 2.0f * h / 3.0f,
                                             dialog.findColour (colourPopupBottom), 0.0f, h, false));
    g.fillAll();
    g.setColour (juce::Colour (0xff808080));
    // A one-pixel grey frame around the whole dialog.
    g.drawRect (dialog.getLocalBounds(), 1);
}

//==============================================================================
ImportConfirmationDialog::ImportConfirmationDialog (int kindIn, juce::StringArray pathsIn, int bankIn, int padIn,
                                                    int destBankIn, int destPadIn)
    : juce::Component ("ImportConfirmationDialog"), kind (kindIn), paths (std::move (pathsIn)), bank (bankIn),
      pad (padIn), destBank (destBankIn), destPad (destPadIn)
{
    // These are the default button texts; overwritePad and connectionLost replace the OK text in
    // the switch below.
    okButton.setButtonText (MessageText (6));
    okButton.setName ("okButton");
    cancelButton.setButtonText (MessageText (5));
    cancelButton.setName ("cancelButton");
    exchangeButton.setButtonText (MessageText (83));
    exchangeButton.setName ("exchangeButton");
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    // The exchange button is added hidden, and only the overwritePad case shows it.
    addChildComponent (exchangeButton);

    for (auto* label : { &titleLabel, &locationLabel, &detailLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }
    titleLabel.setName ("titleLabel");
    locationLabel.setName ("locationLabel");
    detailLabel.setName ("detailLabel");
    titleLabel.setFont (GetSharedTypeface().withHeight (16.0f));

    auto& prm = PrmPadSmpl();

    // A destination pair counts only when both parts are non-negative; -1 in either one means a
    // single pad.
    const bool range = destBank >= 0 && destPad >= 0;
    switch (kind)
    {
        case overwritePad:
            titleLabel.setText (MessageText (0), juce::dontSendNotification);
            locationLabel.setText (LocationText (bank, pad), juce::dontSendNotification);
            okButton.setButtonText (MessageText (84));
            exchangeButton.setVisible (true);
            break;
        case deletePads:
            titleLabel.setText (MessageText (1), juce::dontSendNotification);
            locationLabel.setText (range ? RangeText (bank, pad, destBank, destPad) : LocationText (bank, pad),
                                   juce::dontSendNotification);
            break;
        case exportSamples:
            if (range)
            {
                titleLabel.setText (MessageText (2), juce::dontSendNotification);
                locationLabel.setText (RangeText (bank, pad, destBank, destPad), juce::dontSendNotification);
            }
            else
            {
                // A single-pad export names the target file from the linear pad index. The title
                // depends on whether that file already exists, and the full path goes on the third
                // line.
                const juce::String path (ExportSampleFilePath (bank * 16 + pad));
                const bool exists = juce::File (path).existsAsFile();
                titleLabel.setText (MessageText (exists ? 3 : 2), juce::dontSendNotification);
                locationLabel.setText (LocationText (bank, pad) + " ", juce::dontSendNotification);
                detailLabel.setText (path, juce::dontSendNotification);
            }
            break;
        case truncateSample:
            titleLabel.setText (MessageText (19), juce::dontSendNotification);
            locationLabel.setText (LocationText (bank, pad), juce::dontSendNotification);
            break;
        // The only choice here is OK (reconnect), so the cancel button is hidden.
        case connectionLost:
            titleLabel.setText (MessageText (52), juce::dontSendNotification);
            okButton.setButtonText (MessageText (49));
            cancelButton.setVisible (false);
            break;
        case normalizeSample:
            titleLabel.setText (MessageText (60), juce::dontSendNotification);
            locationLabel.setText (LocationText (bank, pad), juce::dontSendNotification);
            break;
        case applyEmphasis:
            titleLabel.setText (MessageText (68), juce::dontSendNotification);
            locationLabel.setText (LocationText (bank, pad), juce::dontSendNotification);
            break;
        // Other kinds, exportPatterns among them, keep empty labels here; buildTransferList fills
        // them for exportPatterns.
        default: break;
    }
    okButton.addListener (this);
    cancelButton.addListener (this);
    exchangeButton.addListener (this);

    emphasisModeCombo.setName ("emphasisModeCombo");
    emphasisModeCombo.addItem (MessageText (70), 1);
    emphasisModeCombo.addItem (MessageText (71), 2);
    emphasisTargetCombo.setName ("emphasisTargetCombo");
    emphasisTargetCombo.addItem (MessageText (73), 1);
    emphasisTargetCombo.addItem (MessageText (74), 2);
    addAndMakeVisible (emphasisModeCombo);
    addAndMakeVisible (emphasisTargetCombo);
    // Ids are the stored 0-based values plus 1. Listeners are added only after this, and the
    // asynchronous notifications arrive later and run comboBoxChanged, which writes nothing when
    // the value is unchanged.
    emphasisModeCombo.setSelectedId (prm.GetValue (PrmEmphasisType, -1) + 1, juce::sendNotificationAsync);
    emphasisTargetCombo.setSelectedId (prm.GetValue (PrmEmphasisOverwrite, -1) + 1, juce::sendNotificationAsync);
    emphasisModeCombo.addListener (this);
    emphasisTargetCombo.addListener (this);
    syncEmphasisCombos();

    // Outside device mode the export mode list has only its first entry and the selection is
    // forced to index 0, whatever PatternExportMode holds.
    const bool deviceMode = IsDeviceMode();
    exportModeCombo.setName ("exportModeCombo");
    exportModeCombo.addItem ("SMF mode", 1);
    if (deviceMode)
    {
        exportModeCombo.addItem ("MULTIPAD mode", 2);
        exportModeCombo.addItem ("BOUNCE mode", 3);
    }
    addAndMakeVisible (exportModeCombo);
    exportModeCombo.setSelectedItemIndex (deviceMode ? ServerAppObject().PatternExportMode.load() : 0,
                                          juce::sendNotificationAsync);
    exportModeCombo.addListener (this);

    // The emphasis combos and the export mode combo share a position, but their conditions need
    // different kinds, so at most one group shows.
    const bool emphasisShown = kind == applyEmphasis && ! deviceMode;
    emphasisModeCombo.setVisible (emphasisShown);
    emphasisTargetCombo.setVisible (emphasisShown);
    exportModeCombo.setVisible (kind == exportPatterns);
    // Runs after the combos are set up so that an exportPatterns title reflects the current export
    // mode.
    buildTransferList();
    setSize (450, 150);
}

ImportConfirmationDialog::~ImportConfirmationDialog()
{
    okButton.removeListener (this);
    cancelButton.removeListener (this);
    exchangeButton.removeListener (this);
}

void ImportConfirmationDialog::paint (juce::Graphics& g)
{
    PaintDialogBackground (*this, g);
}

void ImportConfirmationDialog::resized()
{
    // Labels stack around the vertical middle and leave a 65 px column on the right for buttons.
    // At 450 x 150 the labels sit at y 55, 75 and 95, OK at (385,125), exchange just above it and
    // cancel to its left.
    const int w = getWidth(), h = getHeight();
    titleLabel.setBounds (0, h / 2 - 20, w - 65, 20);
    locationLabel.setBounds (0, h / 2, w - 65, 20);
    detailLabel.setBounds (0, h / 2 + 20, w - 65, 20);
    okButton.setBounds (w - 65, h - 25, 60, 20);
    exchangeButton.setBounds (w - 65, h - 50, 60, 20);
    cancelButton.setBounds (w - 130, h - 25, 60, 20);
    emphasisModeCombo.setBounds (10, h - 25, 120, 20);
    emphasisTargetCombo.setBounds (140, h - 25, 120, 20);
    exportModeCombo.setBounds (10, h - 25, 120, 20);
}

void ImportConfirmationDialog::buildTransferList()
{
    // Only the pattern export dialog has a title that depends on the mode.
    if (kind != exportPatterns)
        return;
    // The mode picks one of three titles and is read as 0 outside device mode. An out-of-range
    // value leaves the labels as they were.
    const int m = IsDeviceMode() ? ServerAppObject().PatternExportMode.load() : 0;
    static const int titles[] = { 96, 98, 100 };
    if (! juce::isPositiveAndBelow (m, 3))
        return;
    titleLabel.setText (MessageText (titles[m]), juce::dontSendNotification);
    // Either -1 means a single location; the trailing space matches the single-pad sample export
    // text.
    locationLabel.setText (destBank == -1 || destPad == -1 ? LocationText (bank, pad) + " "
                                                           : RangeText (bank, pad, destBank, destPad),
                           juce::dontSendNotification);
}

void ImportConfirmationDialog::syncEmphasisCombos()
{
    auto& prm = PrmPadSmpl();
    // Writes back without notification, so the combos show the stored values and no new
    // comboBoxChanged round starts.
    emphasisModeCombo.setSelectedId (prm.GetValue (PrmEmphasisType, -1) + 1, juce::dontSendNotification);
    emphasisTargetCombo.setSelectedId (prm.GetValue (PrmEmphasisOverwrite, -1) + 1, juce::dontSendNotification);
}

void ImportConfirmationDialog::comboBoxChanged (juce::ComboBox* box)
{
    // A choice equal to the stored value writes nothing: the opening notifications then change
    // nothing and broadcast nothing.
    auto store = [] (int id, int value)
    {
        if (PrmPadSmpl().GetValue (id, -1) != value)
            PrmPadSmpl().SetValue (id, value, -1);
    };
    // A selected id of 0 means nothing is chosen and is ignored; item id minus 1 is the value
    // stored.
    if (box == &emphasisModeCombo && box->getSelectedId() > 0)
    {
        store (PrmEmphasisType, box->getSelectedId() - 1);
        syncEmphasisCombos();
    }
    else if (box == &emphasisTargetCombo && box->getSelectedId() > 0)
    {
        store (PrmEmphasisOverwrite, box->getSelectedId() - 1);
        syncEmphasisCombos();
    }
    else if (box == &exportModeCombo && box->getSelectedId() > 0)
    {
        // Ids 1 to 3 map to export modes 0 to 2; the title is rebuilt at once to match.
        ServerAppObject().PatternExportMode = box->getSelectedId() - 1;
        buildTransferList();
    }
}

void ImportConfirmationDialog::buttonClicked (juce::Button* button)
{
    // The linear pad index that the sample tasks and emphasis job receive, for example bank 2 pad
    // 5 gives 37.
    const int padIndex = bank * 16 + pad;
    if (button == &cancelButton)
    {
        // The dialog no longer exists after closeNow, so the handler returns at once.
        closeNow();
        return;
    }
    if (button == &exchangeButton)
    {
        // closeLater keeps the dialog alive while the pending operation is switched and posted.
        closeLater();
        progressOpen (0);
        {
            // The shared operation mode is changed under its lock: a pad move or copy becomes a
            // pad exchange, and a pattern move or copy becomes a pattern exchange. Any other mode
            // is posted unchanged.
            const std::lock_guard<std::recursive_mutex> guard (PadOpLock());
            auto& state = GetPadOpState();
            if (state.mode == PadOpPadMove || state.mode == PadOpPadCopy)
                state.mode = PadOpPadExchange;
            else if (state.mode == PadOpPatternMove || state.mode == PadOpPatternCopy)
                state.mode = PadOpPatternExchange;
        }
        PadOpPost();
        return;
    }
    if (button != &okButton)
        return;
    switch (kind)
    {
        case overwritePad:
        case deletePads:
            // Overwrite and delete run the operation already prepared in the shared pad operation
            // state; only the progress argument sets them apart from exports.
            closeLater();
            progressOpen (0);
            PadOpPost();
            break;
        case exportSamples:
        case exportPatterns:
            closeLater();
            progressOpen (1);
            PadOpPost();
            break;
        case truncateSample:
            closeLater();
            // The truncate and normalize requests go out without opening progress here.
            SmplTaskRequestTruncate (padIndex);
            break;
        case normalizeSample:
            closeLater();
            SmplTaskRequestNormalize (padIndex);
            break;
        case applyEmphasis:
            closeLater();
            // The order is fixed: a no-op post, a progress reset, opening progress, then the
            // emphasis job for this pad.
            PostNop();
            progressReset();
            progressOpen (0);
            PostEmphasis (padIndex);
            break;
        // The connection-lost dialog is not closed here; it only requests a reconnect.
        case connectionLost: PostReconnectFlagged(); break;
        default: break;
    }
}

//==============================================================================
ImportExportProjectConfirmationDialog::ImportExportProjectConfirmationDialog (juce::StringArray filesIn, int projectIn,
                                                                              int kindIn)
    : juce::Component ("ImportExportProjectConfirmationDialog"), files (std::move (filesIn)), project (projectIn),
      kind (kindIn)
{
    okButton.setButtonText (MessageText (6));
    okButton.setName ("okButton");
    cancelButton.setButtonText (MessageText (5));
    cancelButton.setName ("cancelButton");
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    firstLine.setName ("firstLine");
    secondLine.setName ("secondLine");
    for (auto* label : { &firstLine, &secondLine })
    {
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }
    // Only the first entry is shown; an empty list yields an empty folder text.
    const juce::String folder = files[0];
    if (kind == importProject)
    {
        firstLine.setText ("IMPORT " + folder, juce::dontSendNotification);
        // Project numbers are 0-based and shown 1-based.
        secondLine.setText ("TO PROJECT " + juce::String (project + 1), juce::dontSendNotification);
    }
    else
    {
        firstLine.setText ("EXPORT PROJECT " + juce::String (project + 1)
                               + (kind == exportExisting ? " TO EXISTING FOLDER " : " TO "),
                           juce::dontSendNotification);
        // Export shows the full destination folder that will be written, not the folder that was
        // picked.
        secondLine.setText (ProjectExportPath (folder), juce::dontSendNotification);
    }
    okButton.addListener (this);
    cancelButton.addListener (this);
    setSize (450, 150);
}

ImportExportProjectConfirmationDialog::~ImportExportProjectConfirmationDialog()
{
    okButton.removeListener (this);
    cancelButton.removeListener (this);
}

void ImportExportProjectConfirmationDialog::paint (juce::Graphics& g)
{
    PaintDialogBackground (*this, g);
}

void ImportExportProjectConfirmationDialog::resized()
{
    const int w = getWidth(), h = getHeight();
    firstLine.setBounds (0, h / 2 - 20, w, 20);
    secondLine.setBounds (0, h / 2, w, 20);
    okButton.setBounds (w - 65, h - 25, 60, 20);
    cancelButton.setBounds (w - 130, h - 25, 60, 20);
}

void ImportExportProjectConfirmationDialog::buttonClicked (juce::Button* button)
{
    if (button == &cancelButton)
    {
        closeNow();
        return;
    }
    if (button != &okButton)
        return;
    // The dialog stays alive until its close message, so files and kind can still be read in the
    // loop below.
    closeLater();
    progressOpen (1);
    // The folder list is rebuilt from scratch for both import and export, and the posted job reads
    // it.
    ImportFileList.Clear();
    auto& app = ServerAppObject();
    auto& settings = AppSettingsObject();
    for (const auto& folder : files)
    {
        AddFileListEntry (ImportFileList, folder, 0);
        if (kind == importProject)
        {
            moveToFront (app.RecentImportFolders, folder);
            // After an import the next browse starts in the parent of the imported folder, so
            // sibling projects are near at hand. After an export it starts in the chosen folder
            // itself.
            settings.lastProjectFolder = juce::File (folder).getParentDirectory().getFullPathName().toStdString();
        }
        else
        {
            moveToFront (app.RecentExportFolders, folder);
            settings.lastProjectFolder = juce::File (folder).getFullPathName().toStdString();
        }
    }
    // Device mode is read at click time and passed to the posted job.
    const bool deviceMode = IsDeviceMode();
    if (kind == importProject)
        PostProjectImport (deviceMode);
    else
        PostProjectExport (deviceMode);
}

//==============================================================================
ImportExportProjectDialog::ImportExportProjectDialog (int modeIn)
    : juce::Component ("ImportExportProjectDialog"), mode (modeIn)
{
    auto& prm = PrmPadSmpl();
    const auto& chop = ServerAppObject().ChopAssignSettings;
    const auto font = GetSharedTypeface().withHeight (14.0f);

    titleLabel.setName ("titleLabel");
    projectLabel.setName ("projectLabel");
    nameLabel.setName ("nameLabel");
    titleLabel.setFont (font);
    projectLabel.setFont (font);
    // autoAssignChopPoints has no case here; its title is set further down.
    switch (mode)
    {
        case importOnProject: titleLabel.setText (MessageText (12), juce::dontSendNotification); break;
        case exportProject: titleLabel.setText (MessageText (4), juce::dontSendNotification); break;
        case initializeProject: titleLabel.setText (MessageText (13), juce::dontSendNotification); break;
        case sampleNameEdit: titleLabel.setText (MessageText (14), juce::dontSendNotification); break;
        case startSampleEdit: titleLabel.setText (MessageText (85), juce::dontSendNotification); break;
        case endSampleEdit: titleLabel.setText (MessageText (86), juce::dontSendNotification); break;
        case loopSampleEdit: titleLabel.setText (MessageText (87), juce::dontSendNotification); break;
        case projectNameEdit: titleLabel.setText (MessageText (15), juce::dontSendNotification); break;
        default: break;
    }
    // The current project number, shown 1-based. Some modes hide this label or reuse it for other
    // text.
    projectLabel.setText (juce::String (prm.GetValue (PrmProject, -1) + 1), juce::dontSendNotification);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (projectLabel);

    nameLabel.setFont (font);
    nameLabel.setBorderSize (juce::BorderSize<int> (1));
    nameLabel.setColour (juce::Label::outlineColourId, juce::Colour (0xff555555));
    addAndMakeVisible (nameLabel);
    nameLabel.addListener (this);

    struct B
    {
        juce::TextButton& button;
        const char* name;
        juce::String text;
    };
    // Every button is added hidden with this dialog as its listener, and each mode then shows the
    // ones it uses.
    const B buttons[] = {
        { cancelButton, "cancelButton", MessageText (5) },
        { saveButton, "saveButton", MessageText (7) },
        { importButton, "importButton", MessageText (IsDeviceMode() ? 8 : 9) },
        { initButton, "initButton", MessageText (16) },
        { okButton, "okButton", "OK" },
    };
    for (const auto& b : buttons)
    {
        b.button.setName (b.name);
        b.button.setButtonText (b.text);
        addChildComponent (b.button);
        b.button.addListener (this);
    }
    cancelButton.setVisible (true);
    saveButton.setVisible (mode == exportProject);
    importButton.setVisible (mode == importOnProject);
    initButton.setVisible (mode == initializeProject);
    okButton.setVisible (true);
    // Save and import stay disabled until a folder is picked; filenameComponentChanged enables
    // them.
    saveButton.setEnabled (false);
    importButton.setEnabled (false);

    // The chooser picks directories only, and its name cannot be typed in. It opens for saving
    // only in export mode, and the last argument is the prompt shown while nothing is chosen.
    folderChooser = std::make_unique<juce::FilenameComponent> (
        "fileComp", juce::File(), false, true, mode == exportProject, juce::String(), juce::String(),
        mode == exportProject ? "Select Destination Location" : "Select Source Location");
    if (mode == exportProject)
        folderChooser->setRecentlyUsedFilenames (ServerAppObject().RecentExportFolders);
    else if (mode == importOnProject)
        folderChooser->setRecentlyUsedFilenames (ServerAppObject().RecentImportFolders);
    if (mode == exportProject || mode == importOnProject)
    {
        // The browser starts at the folder remembered from the last project import or export.
        const juce::String last (AppSettingsObject().lastProjectFolder);
        if (last.isNotEmpty())
            folderChooser->setDefaultBrowseTarget (juce::File (last));
    }
    addAndMakeVisible (*folderChooser);
    folderChooser->addListener (this);

    optionCombo.setName ("optionCombo");
    // The five init options take ids 1 to 5 and the ten banks ids 1 to 10, each being the stored
    // value plus 1.
    for (int i = 0; i < 5; ++i)
        optionCombo.addItem (MessageText (62 + i), i + 1);
    bankCombo.setName ("bankCombo");
    for (int i = 0; i < 10; ++i)
        bankCombo.addItem (juce::String ("Bank ") + BankLetter (i), i + 1);
    addAndMakeVisible (optionCombo);
    addAndMakeVisible (bankCombo);
    optionCombo.setSelectedId (prm.GetValue (PrmInitOption, -1) + 1, juce::sendNotificationAsync);
    bankCombo.setSelectedId (prm.GetValue (PrmInitBank, -1) + 1, juce::sendNotificationAsync);
    optionCombo.addListener (this);
    bankCombo.addListener (this);

    numberEditor.setName ("numberEditor");
    // Up to ten digits and nothing else; values above the int range are clamped by
    // ParseTypedPoint.
    numberEditor.setInputRestrictions (10, "0123456789");
    numberEditor.setFont (GetSharedTypeface().withHeight (28.0f));
    numberEditor.setJustification (juce::Justification::centredRight);
    numberEditor.setWantsKeyboardFocus (true);
    addChildComponent (numberEditor);
    numberEditor.addListener (this);

    switch (mode)
    {
        case sampleNameEdit:
            folderChooser->setVisible (false);
            projectLabel.setVisible (false);
            // The name label opens with the current sample name and is editable; paint opens its
            // editor once the dialog is showing.
            nameLabel.setText (prm.GetValueText (PrmSampleName, prm.GetValue (PrmSampleName, -1), -1),
                               juce::dontSendNotification);
            nameLabel.setEditable (true);
            break;
        case startSampleEdit:
        case endSampleEdit:
        case loopSampleEdit:
            folderChooser->setVisible (false);
            nameLabel.setVisible (false);
            numberEditor.setVisible (true);
            projectLabel.setText (
                juce::String (prm.GetValue (mode == loopSampleEdit ? PrmSampleLoopTop : PrmSampleEnd, -1)),
                juce::dontSendNotification);
            break;
        case projectNameEdit:
        {
            folderChooser->setVisible (false);
            projectLabel.setVisible (false);
            const auto field = PrmGetProjectName (prm.GetValue (PrmProject, -1));
            // trimEnd drops the trailing spaces of the fixed-width name field before editing.
            nameLabel.setText (NameFieldText (field.data(), (int) field.size()).trimEnd(), juce::dontSendNotification);
            nameLabel.setEditable (true);
            break;
        }
        // Folder, init and chop modes have no typed value, so OK and the name label are hidden.
        default:
            okButton.setVisible (false);
            nameLabel.setVisible (false);
            break;
    }

    createChopButton.setName ("createChopButton");
    createChopButton.setButtonText (MessageText (109));
    addChildComponent (createChopButton);
    createChopButton.addListener (this);
    chopMethodCombo.setName ("chopMethodCombo");
    chopMethodCombo.addItemList ({ "Time Division", "Level", "Transient" }, 1);
    chopDivisionCombo.setName ("chopDivisionCombo");
    // Division ids run from 1 to 15 for 2 to 16 parts, so a stored divisions of 0 shows "2". Level
    // ids 1 to 10 show 1 to 10, and the stored level is id minus 1.
    for (int i = 2; i <= 16; ++i)
        chopDivisionCombo.addItem (juce::String (i), i - 1);
    chopLevelCombo.setName ("chopLevelCombo");
    for (int i = 1; i <= 10; ++i)
        chopLevelCombo.addItem (juce::String (i), i);
    chopStrengthCombo.setName ("chopStrengthCombo");
    chopStrengthCombo.addItemList ({ "Hard", "Mid", "Soft" }, 1);
    for (auto* combo : { &chopMethodCombo, &chopDivisionCombo, &chopLevelCombo, &chopStrengthCombo })
    {
        addChildComponent (*combo);
        combo->addListener (this);
    }

    if (mode == autoAssignChopPoints)
    {
        folderChooser->setVisible (false);
        nameLabel.setVisible (false);
        titleLabel.setText ("Auto Assign Chop Points", juce::dontSendNotification);
        projectLabel.setText ("Warning: Existing Chop Points will be removed", juce::dontSendNotification);
        chopMethodCombo.setVisible (true);
        // The method is set silently and updateChopOptions chooses the matching second combo. The
        // other three send their values back asynchronously unchanged.
        chopMethodCombo.setSelectedId (chop.method.load() + 1, juce::dontSendNotification);
        chopDivisionCombo.setSelectedId (chop.divisions.load() + 1, juce::sendNotificationAsync);
        chopLevelCombo.setSelectedId (chop.level.load() + 1, juce::sendNotificationAsync);
        chopStrengthCombo.setSelectedId (chop.strength.load() + 1, juce::sendNotificationAsync);
        createChopButton.setVisible (true);
        updateChopOptions();
    }
    // Outside init mode this hides the option and bank combos, which were added visible.
    updateOptionCombos();
    setSize (450, 150);
}

ImportExportProjectDialog::~ImportExportProjectDialog()
{
    folderChooser->removeListener (this);
}

void ImportExportProjectDialog::paint (juce::Graphics& g)
{
    PaintDialogBackground (*this, g);
    // Focus is taken on each paint until the number editor has it, so typing goes to the editor as
    // soon as it shows.
    if (numberEditor.isVisible() && numberEditor.isShowing() && ! numberEditor.hasKeyboardFocus (false))
        numberEditor.grabKeyboardFocus();
    // A name to edit takes the typing as the dialog first shows: its editor opens with the name
    // selected (typing replaces it). Opened after this paint, which must not change the children.
    if (! nameEditorOpened && nameLabel.isEditable() && nameLabel.isShowing())
    {
        nameEditorOpened = true;
        // The SafePointer and the isShowing check cover the dialog being closed before the call
        // runs; nameEditorOpened allows only one try.
        juce::MessageManager::callAsync (
            [dialog = juce::Component::SafePointer<ImportExportProjectDialog> (this)]
            {
                if (dialog != nullptr && dialog->nameLabel.isShowing() && ! dialog->nameLabel.isBeingEdited())
                    dialog->nameLabel.showEditor();
            });
    }
}

void ImportExportProjectDialog::resized()
{
    const int w = getWidth(), h = getHeight();
    titleLabel.setBounds (10, 20, w - 20, 20);
    projectLabel.setBounds (10, 40, w - 20, 20);
    projectLabel.setJustificationType (juce::Justification::centredRight);
    // In init mode the chooser keeps no bounds.
    if (mode != initializeProject)
        folderChooser->setBounds (10, 60, w - 20, 20);
    nameLabel.setBounds (10, 40, w - 20, 40);
    okButton.setBounds (w - 70, h - 25, 60, 20);
    cancelButton.setBounds (10, h - 25, 60, 20);
    numberEditor.setBounds (10, 40, w - 20, 40);
    switch (mode)
    {
        case importOnProject:
            importButton.setBounds (w - 70, h - 25, 60, 20);
            projectLabel.setBounds (10, 20, w - 30, 20);
            break;
        case exportProject:
            saveButton.setBounds (w - 70, h - 25, 60, 20);
            projectLabel.setBounds (10, 20, w - 30, 20);
            break;
        case initializeProject:
            initButton.setBounds (w - 70, h - 25, 60, 20);
            optionCombo.setBounds (w - 130, 40, 120, 20);
            bankCombo.setBounds (w - 130, 70, 120, 20);
            projectLabel.setBounds (10, 20, w - 30, 20);
            break;
        case startSampleEdit:
        case endSampleEdit:
        case loopSampleEdit: projectLabel.setBounds (10, 80, w - 20, 20); break;
        case autoAssignChopPoints:
            titleLabel.setBounds (0, 20, w, 20);
            titleLabel.setJustificationType (juce::Justification::centred);
            chopMethodCombo.setBounds (70, 70, 180, 20);
            projectLabel.setBounds (70, h - 55, w - 20, 20);
            projectLabel.setJustificationType (juce::Justification::centredLeft);
            // The three chop option combos share one spot; updateChopOptions shows only the one
            // for the current method.
            chopLevelCombo.setBounds (w - 190, 70, 120, 20);
            chopDivisionCombo.setBounds (w - 190, 70, 120, 20);
            chopStrengthCombo.setBounds (w - 190, 70, 120, 20);
            createChopButton.setBounds (w - 130, h - 25, 120, 20);
            break;
        default: break;
    }
}

void ImportExportProjectDialog::updateOptionCombos()
{
    if (mode != initializeProject)
    {
        optionCombo.setVisible (false);
        bankCombo.setVisible (false);
        return;
    }
    auto& prm = PrmPadSmpl();
    const int scope = prm.GetValue (PrmInitOption, -1);
    optionCombo.setSelectedId (scope + 1, juce::dontSendNotification);
    bankCombo.setSelectedId (prm.GetValue (PrmInitBank, -1) + 1, juce::dontSendNotification);
    optionCombo.setVisible (true);
    // The bank combo shows only for options 2 and 4, which are ids 3 and 5.
    bankCombo.setVisible (scope == 2 || scope == 4);
}

void ImportExportProjectDialog::updateChopOptions()
{
    const int id = chopMethodCombo.getSelectedId();
    // With no method chosen (id 0), the visibility stays as it was.
    if (id < 1 || id > 3)
        return;
    chopDivisionCombo.setVisible (id == 1);
    chopLevelCombo.setVisible (id == 2);
    chopStrengthCombo.setVisible (id == 3);
}

void ImportExportProjectDialog::filenameComponentChanged (juce::FilenameComponent*)
{
    // Both buttons are enabled, but each mode shows at most one of them.
    saveButton.setEnabled (true);
    importButton.setEnabled (true);
}

void ImportExportProjectDialog::labelTextChanged (juce::Label* label)
{
    if (label != &nameLabel)
        return;
    // Names are stored in byte fields (31 and 23 bytes of text): cut on a character boundary.
    const int limit = mode == projectNameEdit ? 31 : mode == sampleNameEdit ? 23 : -1;
    // Other modes have no name field, so their text is left as typed.
    if (limit < 0)
        return;
    const auto text = nameLabel.getText();
    const auto cut = CutToUtf8Bytes (text, limit);
    // Writing back without notification stops the change from calling this handler again.
    if (cut != text)
        nameLabel.setText (cut, juce::dontSendNotification);
}

void ImportExportProjectDialog::comboBoxChanged (juce::ComboBox* box)
{
    auto& prm = PrmPadSmpl();
    auto& chop = ServerAppObject().ChopAssignSettings;
    const int id = box->getSelectedId();
    // Id 0 means nothing is selected and stores nothing.
    if (id <= 0)
        return;
    if (box == &optionCombo)
    {
        prm.SetValue (PrmInitOption, id - 1, -1);
        // Choosing a new option also resets the stored init bank to 0 and the bank combo with it.
        prm.SetValue (PrmInitBank, 0, -1);
        updateOptionCombos();
    }
    else if (box == &bankCombo)
    {
        prm.SetValue (PrmInitBank, id - 1, -1);
        updateOptionCombos();
    }
    else if (box == &chopMethodCombo)
    {
        chop.method = id - 1;
        updateChopOptions();
    }
    else if (box == &chopDivisionCombo)
        chop.divisions = id - 1;
    else if (box == &chopLevelCombo)
        chop.level = id - 1;
    else if (box == &chopStrengthCombo)
        chop.strength = id - 1;
}

void ImportExportProjectDialog::acceptTypedValue()
{
    auto& prm = PrmPadSmpl();
    switch (mode)
    {
        case sampleNameEdit:
        {
            // The name is cut to the 23-byte field. If nothing is left, the dialog stays open and
            // nothing is stored.
            const auto name = CutToUtf8Bytes (nameLabel.getText(), 23);
            if (name.isEmpty())
                return;
            // The pending text is set first, and only then is PrmSampleRename written.
            SetPendingNameText (name);
            prm.SetValue (PrmSampleRename, 0, -1);
            closeNow();
            return;
        }
        case startSampleEdit:
        case endSampleEdit:
        case loopSampleEdit:
        {
            // An empty field changes nothing: 0 would leave a pad that plays nothing.
            int value = 0;
            const int id = mode == startSampleEdit ? PrmSampleStart
                : mode == endSampleEdit            ? PrmSampleEnd
                                                   : PrmSampleLoopTop;
            // When there are no digits the value is left as it was, but the dialog still closes.
            if (ParseTypedPoint (numberEditor.getText(), value))
                prm.SetValue (id, value, -1);
            closeNow();
            return;
        }
        case projectNameEdit:
        {
            // As with the sample name, but with a 31-byte field, and the name goes straight to the
            // current project.
            const auto name = CutToUtf8Bytes (nameLabel.getText(), 31);
            if (name.isEmpty())
                return;
            SetPendingNameText (name);
            PrmSetProjectName (prm.GetValue (PrmProject, -1), name);
            closeNow();
            return;
        }
        default: return;
    }
}

void ImportExportProjectDialog::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // Return in the number editor works like OK.
    if (&editor == &numberEditor)
        acceptTypedValue();
}

void ImportExportProjectDialog::buttonClicked (juce::Button* button)
{
    auto& prm = PrmPadSmpl();
    if (button == &cancelButton)
    {
        closeNow();
        return;
    }
    if (button == &okButton)
    {
        acceptTypedValue();
        return;
    }
    if (button == &createChopButton)
    {
        // Bank and pad are read before the close is posted, and the chop runs on that pad.
        const int bankValue = prm.GetValue (PrmBank, -1), padValue = prm.GetValue (PrmPad, -1);
        closeLater();
        progressOpen (0);
        PostChop (bankValue, padValue);
        return;
    }
    if (button == &initButton)
    {
        const int project = prm.GetValue (PrmProject, -1);
        closeLater();
        progressOpen (0);
        PostInitProject (project);
        return;
    }
    if (button == &saveButton || button == &importButton)
    {
        const bool save = button == &saveButton;
        const juce::String folder = folderChooser->getCurrentFile().getFullPathName();
        const int project = prm.GetValue (PrmProject, -1);
        // Save checks the computed destination folder so the confirmation can say whether it
        // already exists; import always confirms as importProject.
        const int kind = save ? (ProjectFolderExists (folder) ? ImportExportProjectConfirmationDialog::exportExisting
                                                              : ImportExportProjectConfirmationDialog::exportNew)
                              : ImportExportProjectConfirmationDialog::importProject;
        // Everything the confirmation needs is in locals by now, because closeNow deletes this
        // dialog before the new one is shown.
        closeNow();
        showDialog (new ImportExportProjectConfirmationDialog (juce::StringArray (folder), project, kind));
    }
}
} // namespace mirra
