#pragma once

#include <string>
#include <vector>

namespace mirra
{
// The pictures of the user folder's "backgrounds" folder, the selected one and the slide show's
// position. The look draws the picture CurrentBackgroundPath names. Message thread only.
class Backgrounds
{
public:
    std::vector<std::string> BackgroundList; // full paths, sorted by name
    int selected = -1;                       // index into BackgroundList; -1 none
    int SlidePosition = -1;                  // the slide show's picture; -1 none
    int SlideTicks = 0;                      // one-second ticks since the last slide step

    // Re-reads the folder ("*.JPG;*.JPEG;*.PNG", not recursive); clears the selection.
    void ListBackgroundImages();
    // The file name of listed picture index; "---" out of range.
    std::string BackgroundNameByIndex (int index) const;
    // The selected picture's file name; empty when none.
    std::string CurrentBackgroundName() const;
    // The picture to show: the selection, or SlidePosition while the slide show runs; empty for none.
    std::string CurrentBackgroundPath() const;
    // Selects a picture (-1 none) and restarts the slide show there.
    void SetBackgroundIndex (int index);
    // The next slide, wrapping to the first.
    void StepSlideShow();
    // One tick of the editor's one-second timer: steps the slide show when its interval has passed.
    void TickSlideShow();
    // Copies a picture into the folder (unless it is already there) and selects it; true on success.
    bool ImportBackgroundImage (const std::string& path);
    // Deletes the picture shown now and selects none (the first one while the slide show runs).
    void DeleteCurrentBackground();

    // The folder the pictures are listed from: the user folder's "backgrounds".
    static std::string Folder();
};

// The seconds between slides of slide-show interval 1..4; 0 for any other value.
int SlideIntervalSeconds (int interval);

// The program's one background state.
Backgrounds& BackgroundsObject();
} // namespace mirra
