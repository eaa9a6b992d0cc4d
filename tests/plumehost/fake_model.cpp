// A stand-in for a model program, for the host's failure paths. It acts
// by the name it is started under:
//   valtor  leaves "ERROR.OUT" and prints a read error, as a short answer file
//           does, and leaves it on the display image that faultbox reads
//           (the layout of docs/host-contract.md)
//   puff    never ends (until killed)
//   ktl     ends "successfully" (removes "ERROR.OUT") without writing any result
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int, char** argv) {
    const std::string name = std::filesystem::path(argv[0]).filename().string();
    if (name == "valtor") {
        std::ofstream marker("ERROR.OUT", std::ios::app);
        std::printf("\r\n\r\n ERROR READING: TITLE                \r\nStop - Program terminated.\r\n");
        std::ofstream image("DISPLAY.IMG", std::ios::binary);
        image << "DISPLAY 80 25\nCURSOR 5 1 1\nATTRIBUTE 07 BLINK 0\n";
        const std::string rows[25] = {"", "", "ERROR READING: TITLE", "Stop - Program terminated."};
        for (const auto& r : rows) image << r << std::string(80 - r.size(), ' ') << "\n";
        for (int i = 0; i < 25; ++i) {
            for (int c = 0; c < 80; ++c) image << "07";
            image << "\n";
        }
        return 0;
    }
    if (name == "puff") {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::filesystem::remove("ERROR.OUT");
    return 0;
}
