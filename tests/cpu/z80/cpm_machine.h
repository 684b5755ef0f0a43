// A bare CP/M machine for the instruction exercisers: 64 KB of RAM, a program at 0x0100,
// and the two BDOS calls they print with. The BDOS entry and the warm-boot address trap
// through port writes, so the CPU runs at full speed between calls.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/z80/z80.h"

class cpm_machine {
public:
    std::array<uint8_t, 65536> ram{};
    z80_device cpu;
    std::string output;
    bool finished = false;
    uint64_t t_states = 0;

    // Loads a .COM file; false with a message when it cannot be read or does not fit. In place
    // the CPU reads and writes `ram` itself, as on the board; otherwise through the callbacks.
    bool load(const std::string& path, std::string& error, bool in_place)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "cannot open " + path;
            return false;
        }
        const std::vector<uint8_t> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (program.empty() || program.size() > bdos_stub - program_base) {
            error = path + " is empty or too large";
            return false;
        }
        ram.fill(0);
        std::copy(program.begin(), program.end(), ram.begin() + program_base);
        // 0x0000: warm boot ends the run. 0x0005: JP to the stub, whose address the
        // programs also read from 0x0006 as the top of their memory.
        ram[0x0000] = 0xD3;   // OUT (exit_port),A
        ram[0x0001] = exit_port;
        ram[0x0005] = 0xC3;   // JP bdos_stub
        ram[0x0006] = static_cast<uint8_t>(bdos_stub);
        ram[0x0007] = static_cast<uint8_t>(bdos_stub >> 8);
        ram[bdos_stub + 0] = 0xD3;   // OUT (bdos_port),A
        ram[bdos_stub + 1] = bdos_port;
        ram[bdos_stub + 2] = 0xC9;   // RET

        cpu.mem_read = [](void* user, uint16_t a) { return static_cast<cpm_machine*>(user)->ram[a]; };
        cpu.mem_write = [](void* user, uint16_t a, uint8_t d) { static_cast<cpm_machine*>(user)->ram[a] = d; };
        cpu.io_read = nullptr;
        cpu.io_write = port_write;
        cpu.user = this;
        cpu.memory = in_place ? ram.data() : nullptr;
        cpu.init();
        cpu.pc.d = program_base;
        cpu.sp.d = bdos_stub;
        output.clear();
        finished = false;
        t_states = 0;
        return true;
    }

    // Result lines printed so far ("... OK" or "... ERROR ...").
    int groups_done() const { return count_lines("OK") + count_lines("ERROR"); }
    int groups_failed() const { return count_lines("ERROR"); }

    // Runs until the program ends, `max_groups` groups have reported, or the budget is spent.
    void run(int max_groups, uint64_t max_t_states)
    {
        constexpr int32_t slice = 1 << 16;
        while (!finished && groups_done() < max_groups && t_states < max_t_states) {
            cpu.icount = slice;
            cpu.run();
            t_states += static_cast<uint64_t>(slice - cpu.icount);
        }
    }

private:
    static constexpr uint16_t program_base = 0x0100;
    static constexpr uint16_t bdos_stub = 0xFE00;
    static constexpr uint8_t exit_port = 0xFE;
    static constexpr uint8_t bdos_port = 0xFF;

    int count_lines(const char* word) const
    {
        int n = 0;
        size_t start = 0;
        while (start < output.size()) {
            size_t end = output.find('\n', start);
            if (end == std::string::npos) break;   // a line still being printed
            const std::string line = output.substr(start, end - start);
            if (line.find(word) != std::string::npos) ++n;
            start = end + 1;
        }
        return n;
    }

    static void port_write(void* user, uint16_t port, uint8_t)
    {
        auto* m = static_cast<cpm_machine*>(user);
        z80_device& c = m->cpu;
        if ((port & 0xFF) == exit_port) {
            m->finished = true;
            c.icount = 0;
        } else if ((port & 0xFF) == bdos_port) {
            if (c.bc.b.l == 2) {
                m->output.push_back(static_cast<char>(c.de.b.l));
            } else if (c.bc.b.l == 9) {
                for (uint16_t a = c.de.w.l; m->ram[a] != '$'; ++a) m->output.push_back(static_cast<char>(m->ram[a]));
            }
        }
    }
};
