#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace vrell::helper::testing {

// The generated tiny model in a folder of its own, removed afterwards.
class TinyModelFile {
public:
    TinyModelFile()
    {
        std::string folder = (std::filesystem::temp_directory_path() / "vrell-runtime-XXXXXX").string();
        if (!::mkdtemp(folder.data()))
            return;
        m_folder = folder;
        const std::string model = path();
        const std::string command = std::string(VRELL_LANGUAGE_MODEL_GENERATOR) + " tiny '" + model + "' >/dev/null";
        m_generated = std::system(command.c_str()) == 0;
    }
    ~TinyModelFile()
    {
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }
    TinyModelFile(const TinyModelFile &) = delete;
    TinyModelFile &operator=(const TinyModelFile &) = delete;

    bool generated() const { return m_generated; }
    std::string path() const { return m_folder + "/tiny.gguf"; }

private:
    std::string m_folder;
    bool m_generated = false;
};

} // namespace vrell::helper::testing
