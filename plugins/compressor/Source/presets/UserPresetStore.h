#pragma once

// Where the compressor's user presets live on this machine, and the system's recycle bin the
// store hands replaced and deleted presets to.

#include "presets/PresetStore.h"

#include <filesystem>
#include <memory>

namespace ovc
{
/** application data / "Orvane Audio" / "OVComp" / "Presets"; empty when there is no
    application-data folder. */
std::filesystem::path userPresetFolder();

/** Moves a file to the system's recycle bin (ov::platform::moveToRecycleBin, the same one the
    other plug-ins use). True for an empty path or a file that is not there; false for a relative
    path. */
bool moveFileToRecycleBin (const std::filesystem::path& file);

/** The store on the user's preset folder with the system's bin; none without that folder (the
    editor then says the preset folder is not available). */
std::unique_ptr<PresetStore> openUserPresetStore();
} // namespace ovc
