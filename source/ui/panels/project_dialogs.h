#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirra
{
// The current project's folder under a chosen folder: folder/QUORIN/MIRRA-VEX9/PROJECT_<name>/,
// the name's " * , / : ; < > ? \ | replaced by '_' and the result trimmed.
juce::String ProjectExportFolderName (const juce::String& projectName);
juce::String ProjectExportPath (const juce::String& folder);
bool ProjectFolderExists (const juce::String& folder);
// "BANK:A PAD:1"; the range form puts the smaller index first.
juce::String LocationText (int bank, int index);
juce::String RangeText (int bank, int index, int bank2, int index2);
// The text cut to at most maxBytes bytes of UTF-8, never inside a character.
juce::String CutToUtf8Bytes (const juce::String& text, int maxBytes);
// A typed point: digits read in 64 bits and clamped to 0..2147483647; false for an empty text.
bool ParseTypedPoint (const juce::String& text, int& value);

// Shared painting: the popup gradient and the grey frame.
void PaintDialogBackground (juce::Component& dialog, juce::Graphics& g);

// Confirms an operation on pads or patterns (kinds 1 overwrite, 2 delete, 3 sample export,
// 5 truncate, 7 link lost, 8 normalise, 9 emphasis, 10 pattern export).
class ImportConfirmationDialog : public juce::Component,
                                 public juce::Button::Listener,
                                 public juce::ComboBox::Listener,
                                 public juce::MessageListener
{
public:
    enum Kind
    {
        overwritePad = 1,
        deletePads = 2,
        exportSamples = 3,
        truncateSample = 5,
        connectionLost = 7,
        normalizeSample = 8,
        applyEmphasis = 9,
        exportPatterns = 10,
    };

    // paths: the file list (one entry); bank/pad the item spoken of; destBank/destPad the other end
    // of a range, -1 and -1 without one.
    ImportConfirmationDialog (int kind, juce::StringArray paths, int bank, int pad, int destBank, int destPad);
    ~ImportConfirmationDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void handleMessage (const juce::Message&) override {}

    void buildTransferList();
    void syncEmphasisCombos();

    const int kind;
    const juce::StringArray paths;
    const int bank, pad, destBank, destPad;

    juce::TextButton okButton, cancelButton, exchangeButton;
    juce::Label titleLabel, locationLabel, detailLabel;
    juce::ComboBox emphasisModeCombo, emphasisTargetCombo, exportModeCombo;
};

// Confirms a project import (kind 0) or export to a new (1) or existing (2) folder.
class ImportExportProjectConfirmationDialog : public juce::Component, public juce::Button::Listener
{
public:
    enum Kind
    {
        importProject = 0,
        exportNew = 1,
        exportExisting = 2,
    };
    ImportExportProjectConfirmationDialog (juce::StringArray files, int project, int kind);
    ~ImportExportProjectConfirmationDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    const juce::StringArray files;
    const int project;
    const int kind;
    juce::TextButton okButton, cancelButton;
    juce::Label firstLine, secondLine;
};

// The project and sample tool dialog: import or export a project folder, initialise, rename the
// sample or project, type a point, choose the automatic chop method.
class ImportExportProjectDialog : public juce::Component,
                                  public juce::TextEditor::Listener,
                                  public juce::Button::Listener,
                                  public juce::FilenameComponentListener,
                                  public juce::ComboBox::Listener,
                                  public juce::Label::Listener
{
public:
    enum Mode
    {
        importOnProject = 0,
        exportProject = 1,
        initializeProject = 2,
        sampleNameEdit = 4,
        startSampleEdit = 6,
        endSampleEdit = 7,
        loopSampleEdit = 8,
        projectNameEdit = 10,
        autoAssignChopPoints = 11,
    };

    explicit ImportExportProjectDialog (int mode);
    ~ImportExportProjectDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void buttonClicked (juce::Button*) override;
    void filenameComponentChanged (juce::FilenameComponent*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void labelTextChanged (juce::Label*) override;

    void updateOptionCombos();
    void updateChopOptions();

    const int mode;
    juce::Label titleLabel, projectLabel, nameLabel;
    juce::TextEditor numberEditor;
    std::unique_ptr<juce::FilenameComponent> folderChooser;
    juce::TextButton cancelButton, saveButton, importButton, initButton, okButton, createChopButton;
    juce::ComboBox optionCombo, bankCombo, chopMethodCombo, chopDivisionCombo, chopLevelCombo, chopStrengthCombo;

private:
    void acceptTypedValue();

    bool nameEditorOpened = false; // the name's editor was opened as the dialog first showed
};
} // namespace mirra
