// Writes the application's cue sounds as 16-bit mono WAV files into the
// folder given as the only argument: "Tink.wav", a short bright ping, and
// "Basso.wav", a low muted thud.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int sampleRate = 44100;

void put(std::ofstream &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(char((value >> (8 * i)) & 0xFF));
}

// A decaying sum of partials: frequency and relative amplitude each.
std::vector<std::int16_t> tone(double seconds, double decay, std::vector<std::pair<double, double>> partials)
{
    const auto count = std::size_t(seconds * sampleRate);
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / sampleRate;
        const double attack = std::min(1.0, t / 0.003);
        double value = 0;
        for (const auto &[frequency, amplitude] : partials)
            value += amplitude * std::sin(2 * M_PI * frequency * t);
        samples[i] = std::int16_t(std::lround(0.6 * 32767 * attack * std::exp(-t * decay) * value));
    }
    return samples;
}

bool write(const std::string &path, const std::vector<std::int16_t> &samples)
{
    std::ofstream out(path, std::ios::binary);
    const auto dataBytes = std::uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    put(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 1, 2);
    put(out, sampleRate, 4);
    put(out, sampleRate * 2, 4);
    put(out, 2, 2);
    put(out, 16, 2);
    out.write("data", 4);
    put(out, dataBytes, 4);
    for (auto sample : samples)
        put(out, std::uint16_t(sample), 2);
    return bool(out);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const std::string folder = argv[1];
    const bool ok = write(folder + "/Tink.wav", tone(0.18, 28, {{2093, 0.7}, {4186, 0.3}}))
        && write(folder + "/Basso.wav", tone(0.35, 9, {{98, 0.6}, {196, 0.3}, {294, 0.1}}));
    return ok ? 0 : 1;
}
