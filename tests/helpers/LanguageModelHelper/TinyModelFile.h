/*
 * Runs the model generator when constructed, writing a small model into a fresh temporary folder,
 * and deletes that folder on destruction. A failed run does not throw, so a test must check
 * generated() before it uses path().
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace vrell::helper::testing {

// The generated tiny model in a folder of its own, removed afterwards; its
// vocabulary learnt from `text` when one is given.
class TinyModelFile {
public:
    explicit TinyModelFile(const std::string &text = {})
    {
        // mkdtemp overwrites the six X's in place, so it needs a writable string.
        std::string folder = (std::filesystem::temp_directory_path() / "vrell-runtime-XXXXXX").string();
        if (!::mkdtemp(folder.data()))
            return;
        // Set only once the folder exists, since the destructor takes an empty name to mean there
        // is nothing to remove.
        m_folder = folder;
        const std::string model = path();
        std::string command = std::string(VRELL_LANGUAGE_MODEL_GENERATOR) + " tiny '" + model + "'";
        if (!text.empty()) {
            const std::string textPath = m_folder + "/text.txt";
            // The temporary stream closes with this statement, so the text is written out before
            // the command reads it.
            std::ofstream(textPath, std::ios::binary) << text;
            command += " --text '" + textPath + "'";
        }
        m_generated = std::system((command + " >/dev/null").c_str()) == 0;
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
