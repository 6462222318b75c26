// jbx4700ldr-tables --device device.hex --helper helper.hex --output firmware_tables.cpp
// Turns the two firmware images into the driver's record tables; stops the build when an image does not
// have the shape the tables must have.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "firmware_hex.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw loader::hex::HexError(path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string device, helper, output;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) return {};
            return argv[++i];
        };
        if (arg == "--device") device = value();
        else if (arg == "--helper") helper = value();
        else if (arg == "--output") output = value();
        else {
            std::cerr << "jbx4700ldr-tables: unknown argument '" << arg << "'\n";
            return 2;
        }
    }
    if (device.empty() || helper.empty() || output.empty()) {
        std::cerr << "usage: jbx4700ldr-tables --device device.hex --helper helper.hex --output tables.cpp\n";
        return 2;
    }
    try {
        using namespace loader::hex;
        auto deviceRecords = parseIntelHex(readFile(device), baseName(device));
        verifyShape(deviceRecords, deviceTableShape(), baseName(device));
        auto helperRecords = parseIntelHex(readFile(helper), baseName(helper));
        verifyShape(helperRecords, helperTableShape(), baseName(helper));
        std::string source = emitTables(deviceRecords, helperRecords, baseName(device), baseName(helper));
        // Written beside and renamed, so that a failed run never leaves half a source for the build.
        const std::string partial = output + ".partial";
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out << source;
            if (!out.flush()) throw HexError(partial + ": cannot be written");
        }
        if (std::rename(partial.c_str(), output.c_str()) != 0) throw HexError(output + ": cannot be written");
    } catch (const loader::hex::HexError& e) {
        std::cerr << "jbx4700ldr-tables: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
