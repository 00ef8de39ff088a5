#pragma once

// The preset record and the two interfaces through which the preset core reaches files and
// parameters. Platform-free: standard library only.

#include <functional>
#include <string>
#include <vector>

namespace ovpreset
{

/** One stored parameter value, in the parameter's own units (not normalised). */
struct ParameterValue
{
    std::string id;
    float value = 0.0f;
};

/** One preset: a plain value type. */
struct Preset
{
    std::string name;
    bool factory = false;
    std::string source;
    std::string category;
    std::string plugin;
    int format = 1;
    int stateVersion = 0;
    int bandAlloc = -1; // 0..255, or -1 for none
    std::vector<ParameterValue> values;
    std::string fileName;
    std::string shipped;

    /** Replaces the value of the first entry with this id, or appends a new entry. */
    void setValue (const std::string& id, float value);
    const ParameterValue* findValue (const std::string& id) const;
    bool hasValue (const std::string& id) const { return findValue (id) != nullptr; }
};

/** Which parameters a preset stores and changes. */
struct ParameterFilter
{
    std::vector<std::string> excludedIds;
    /** Optional: when set and false for an id, loading a preset leaves that parameter alone. */
    std::function<bool (const std::string& id, bool presetIsFactory)> shouldApply;

    bool isIncluded (const std::string& id) const;
};

/** A flat folder of preset files addressed by plain file name (never a path). */
struct FileSystem
{
    virtual ~FileSystem() = default;
    virtual std::vector<std::string> listFiles() = 0;
    virtual bool exists (const std::string& fileName) = 0;
    virtual bool readFile (const std::string& fileName, std::string& text) = 0;
    virtual bool writeFileAtomically (const std::string& fileName, const std::string& text) = 0;
    virtual bool removeFile (const std::string& fileName) = 0;
    virtual bool recycleOldVersion (const std::string& fileName) = 0;
};

/** The plug-in's parameters addressed by string id, with plain (unnormalised) values. */
struct ParameterHost
{
    virtual ~ParameterHost() = default;
    virtual const std::vector<std::string>& parameterIds() const = 0;
    virtual float getValue (const std::string& id) const = 0;
    virtual float getDefaultValue (const std::string& id) const = 0;
    virtual void setValue (const std::string& id, float plainValue) = 0;
};

/** Sets every applied parameter of the host to the preset's value, or to its default. */
void applyPresetValues (const Preset& preset, ParameterHost& host, const ParameterFilter& filter);

/** A user preset of the host's current values (every id that is not excluded, in host order). */
Preset captureFromHost (const ParameterHost& host, const std::string& name,
                        const std::string& pluginId, int stateVersion,
                        const std::vector<std::string>& excludedIds);

/** The file name without a trailing ".ovpreset" (any ASCII case), when it has more than that. */
std::string presetNameFromFileName (const std::string& fileName);

} // namespace ovpreset
