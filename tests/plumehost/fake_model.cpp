// A stand-in for a model program, for the host's failure paths. It acts
// by the name it is started under:
//   valtor  leaves "ERROR.OUT" and prints a read error, as a short answer file does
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
        return 0;
    }
    if (name == "puff") {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::filesystem::remove("ERROR.OUT");
    return 0;
}
