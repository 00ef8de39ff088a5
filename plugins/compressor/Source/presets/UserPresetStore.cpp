/*
 * Ties the preset store to this machine: openUserPresetStore resolves the preset folder and hands
 * it to a PresetStore together with moveFileToRecycleBin as the way to discard files.
 */
#include "presets/UserPresetStore.h"

#include <ov_platform/RecycleBin.h>
#include <ov_presets/JucePresetFileSystem.h>

#include <system_error>

namespace ovc
{
namespace
{
juce::File toJuceFile (const std::filesystem::path& path)
{
    const auto utf8 = utf8FromPath (path);
    return juce::File (juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size())));
}
} // namespace

std::filesystem::path userPresetFolder()
{
    const auto folder = ov::presets::userPresetFolder ("Orvane Audio", "OVComp");
    if (folder == juce::File())
        return {};
    return pathFromUtf8 (folder.getFullPathName().toStdString());
}

bool moveFileToRecycleBin (const std::filesystem::path& file)
{
    if (file.empty())
        return true;
    if (!file.is_absolute())
        return false;

    // symlink_status looks at the link itself, so a dangling link still counts as present and is
    // moved. An error other than not found does not pass as already gone; the bin call decides.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status (file, ec);
    if (ec == std::errc::no_such_file_or_directory || (!ec && !std::filesystem::exists (status)))
        return true;

    return ov::platform::moveToRecycleBin (toJuceFile (file));
}

std::unique_ptr<PresetStore> openUserPresetStore()
{
    auto folder = userPresetFolder();
    if (folder.empty())
        return nullptr;
    return std::make_unique<PresetStore> (std::move (folder), moveFileToRecycleBin);
}
} // namespace ovc
