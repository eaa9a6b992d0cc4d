// A stand-in for a model program, for the host's failure paths. It acts
// by the name it is started under:
//   valtor  leaves "ERROR.OUT" and prints a read error, as a short answer file
//           does, and leaves it on the display image that faultbox reads
//           (the layout of docs/host-contract.md)
//   puff    never ends (until killed)
//   ktl     ends "successfully" (removes "ERROR.OUT") without writing any result
// unless its folder holds a file "wrong-numbers": then, under any name, it
// ends "successfully" with reports and plot file of garbage, and with the
// values file the host asks for ("--values NAME") holding what that file
// says (nothing when it is empty).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const std::filesystem::path self(argv[0]);
    const std::string name = self.filename().string();
    if (std::ifstream wrong(self.parent_path() / "wrong-numbers"); wrong) {
        const std::string values((std::istreambuf_iterator<char>(wrong)), std::istreambuf_iterator<char>());
        for (const char* f : {"VALTOR.OUT", "GRAPH.FIL", "PUFF.OUT", "KTL.OUT", "graph.fil"})
            std::ofstream(f) << "garbage 1.0E+99 -5 ****\n";
        if (argc == 3 && std::string(argv[1]) == "--values" && !values.empty()) std::ofstream(argv[2]) << values;
        std::filesystem::remove("ERROR.OUT");
        return 0;
    }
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
