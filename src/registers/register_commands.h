#pragma once
// The console's register buttons: Read Register, Write Register, Default.
#include <string>

#include "console_context.h"
#include "register_words.h"

namespace ostrel::registers {

// Text of the box Write Register shows before it sends the words.
std::string writeRegisterDump(const RegisterWords& words);

class RegisterCommands {
public:
    explicit RegisterCommands(ConsoleContext& ctx);

    void readRegister();
    void writeRegister();
    void showDefaults();  // the Default button

private:
    ConsoleContext& ctx_;
};

}  // namespace ostrel::registers
