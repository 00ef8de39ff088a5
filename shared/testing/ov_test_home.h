#pragma once

#include <string>

namespace ov::testing
{
/** Creates a fresh temporary folder, points HOME and XDG_* at it and removes it at exit.
    Called first thing by both test mains; returns the folder. */
std::string enterTemporaryHome();

/** The temporary home of this test process (empty before enterTemporaryHome). */
const std::string& temporaryHome();

/** The per-user application-data folder inside the temporary home: .config on Linux,
    AppData/Roaming on Windows (empty before enterTemporaryHome). */
std::string temporaryUserDataFolder();
} // namespace ov::testing
