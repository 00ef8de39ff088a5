#pragma once

// The preset file system on one folder of the disk, with JUCE's file classes.

#include <ovpreset/Preset.h>

#include <juce_core/juce_core.h>

#include <functional>

namespace ov::presets
{

/** Moves a file onto another name, replacing an existing target. Never throws. */
bool renameWithFilesystem (const juce::File& from, const juce::File& to);

/** Creates the folder and its missing parents, but never starts a new folder tree in the
    file-system root. True when the folder is a directory afterwards. */
bool makePresetFolder (const juce::File& folder);

/** The per-user preset folder (ov::platform::userDataFolder / company / plug-in / "Presets"), or
    a default juce::File when there is no per-user folder. */
juce::File userPresetFolder (const juce::String& companyFolder, const juce::String& pluginFolder);

class JucePresetFileSystem : public ovpreset::FileSystem
{
public:
    explicit JucePresetFileSystem (juce::File presetFolder);

    std::vector<std::string> listFiles() override;
    bool exists (const std::string& fileName) override;
    bool readFile (const std::string& fileName, std::string& text) override;
    bool writeFileAtomically (const std::string& fileName, const std::string& text) override;
    bool removeFile (const std::string& fileName) override;
    bool recycleOldVersion (const std::string& fileName) override;

    void deleteStaleTemporaryFiles();

    static constexpr const char* temporaryExtension = ".ovtmp";
    static constexpr const char* backupFolderName = "Overwritten presets";
    static constexpr juce::int64 staleTemporaryAgeMs = 600000;
    static constexpr juce::int64 largestFileBytes = 0x100000;
    static constexpr size_t writeBufferBytes = 16384;

    std::function<bool (const juce::File& from, const juce::File& to)> renameFile;
    juce::File folder;
    std::function<bool (const juce::File&)> moveToRecycleBin;

private:
    /** The folder's entry for a plain file name, or a default juce::File when the name is not a
        plain name inside the folder. */
    juce::File childFor (const std::string& fileName) const;
    bool hasFolder() const;

    JUCE_DECLARE_NON_COPYABLE (JucePresetFileSystem)
};

} // namespace ov::presets
