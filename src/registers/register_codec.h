#pragma once
// The register field codec: moves field records between the link library's
// conversions and the console model's register fields, which the Setting and
// Acquisition pages show. The model holds the working copy of the panel's
// registers; every command reads and writes them through this class only.
#include <cstdint>
#include <span>

#include "console_model.h"
#include "link_api.h"
#include "ostrel_module.h"
#include "register_words.h"

namespace ostrel::registers {

// The registers, their words and the orders the commands show them in are the model's.
using ostrel::kDefaultRegisterOrder;
using ostrel::kProfileOrder;
using ostrel::kReportOrder;
using ostrel::kSettingPageOrder;
using ostrel::Register;
using ostrel::wordOf;

class RegisterCodec {
public:
    // Both must outlive the codec.
    RegisterCodec(ConsoleModel& model, LinkApi& link);

    // Show: apply the show limits to the caller's record, then put it into
    // the model. Read: take the model's fields, apply the read limits, then
    // Show the result (so the pages end up showing exactly what is returned).
    void ShowGateMode(GateModeFields& f);
    void ShowGateTimingValue(GateTimingValueFields& f);
    void ShowGateTiming(GateTimingFields& f);
    void ShowReadyTiming(ReadyTimingFields& f);
    void ShowELTiming(ELTimingFields& f);
    void ShowChargeTiming(ChargeTimingFields& f);
    void ShowIRCustom(IRCustomFields& f);

    GateModeFields ReadGateMode();
    GateTimingValueFields ReadGateTimingValue();
    GateTimingFields ReadGateTiming();
    ReadyTimingFields ReadReadyTiming();
    ELTimingFields ReadELTiming();
    ChargeTimingFields ReadChargeTiming();
    IRCustomFields ReadIRCustom();

    void ShowReadyCommand(const ReadyCommandFields& f);
    // LED_RSV1 1, LED_RSV0 0 and ReadyToStart 1 whatever their lists show.
    ReadyCommandFields ReadReadyCommand() const;

    // Bits 0..7 to boxes F0..F7; higher bits are ignored.
    void ShowOption(std::uint32_t word);
    // Sets box F6 to bit6 (0 or 1) first, then gives the word of the boxes.
    std::uint32_t ReadOption(int bit6);

    // Decodes the word into a scratch record and shows it (Option: ShowOption).
    void ShowRegisterWord(Register r, std::uint32_t word);
    // ShowRegisterWord for each register of the order, taking its word from the record.
    template <class Words>
    void showRegisterWords(std::span<const Register> order, const Words& words) {
        for (Register r : order) {
            ShowRegisterWord(r, wordOf(words, r));
        }
    }
    // Reads and encodes every register from the model, in the fixed order
    // GateMode .. ChargeTiming, Option, IRCustom. Nothing is sent. elTiming,
    // when given, receives the ELTiming record that was encoded.
    RegisterWords CollectRegisterWords(int bit6, ELTimingFields* elTiming = nullptr);
    void SendRegisterWords(int unit, const RegisterWords& words);
    void SendReadyCommand(int unit, const ReadyCommandFields& f);

private:
    template <class Fields>
    void show(Register shown, Fields RegisterFields::*record, const Fields& f);
    const RegisterFields& fields() const { return model_.registerFields(); }

    ConsoleModel& model_;
    LinkApi& link_;
};

}  // namespace ostrel::registers
