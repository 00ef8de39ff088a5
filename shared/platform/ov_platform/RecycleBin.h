#pragma once

// Deleting a user's file so that it can be restored: the desktop's trash on Linux, the Recycle
// Bin on Windows.

#include <juce_core/juce_core.h>

namespace ov::platform
{
/** Moves the file into the system's recycle bin. True only when the file existed and is gone from
    its place afterwards. A file that cannot be recycled stays where it is: it is never deleted
    instead. Linux: the freedesktop.org trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash),
    with its .trashinfo written first and a free name when one is taken. Windows: the shell's
    Recycle Bin, regular files only. Message thread (the Windows shell may show nothing, but it
    is not meant for the audio or a worker thread). */
bool moveToRecycleBin (const juce::File& file);

/** The bin's name as the texts say it, after "the": "trash" on Linux, "Recycle Bin" on
    Windows. */
juce::String recycleBinName();
} // namespace ov::platform
