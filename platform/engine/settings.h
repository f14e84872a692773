// Stored key/value settings: strings, ints and floats by key, kept in
// "settings.json" in the data folder. Every change is written through at once
// (crash-safely, files.h), so a restart finds it and a crash in the middle of
// a write leaves the previous file. A key holds one value of one type; setting
// it with another type replaces it. Main thread only.
#pragma once

#include <string>

namespace platform::Settings {

bool HasKey(const std::string& key);
std::string GetString(const std::string& key, const std::string& fallback = "");
int GetInt(const std::string& key, int fallback = 0);
float GetFloat(const std::string& key, float fallback = 0.0f);
// Each returns false (and logs) when the change could not be stored; the value
// is still visible for the rest of the run.
bool SetString(const std::string& key, const std::string& value);
bool SetInt(const std::string& key, int value);
bool SetFloat(const std::string& key, float value);
bool DeleteKey(const std::string& key);
bool DeleteAll();

// Forgets what is in memory; the next read loads the file again (a restart,
// or a change of data folder).
void Reload();

}  // namespace platform::Settings
