/*
 * Sets up a console whose registers hold the factory words and whose link knows the record behind
 * each of them, so register tests can work with field values instead of bit layouts. The
 * constructor stores the words in the state, defines their records in the link, fills the lists of
 * the two control pages and then attaches the pages to the context. A test derived from the
 * fixture starts from there and reaches the state, link, messages and log through the protected
 * base.
 */
#pragma once
// The console context the register logic runs in, with in-memory pages, a
// table link, a recording message service and log, and private drives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console_context.h"
#include "control_ids.h"
#include "memory_controls.h"
#include "table_link.h"
#include "test_console.h"
#include "text_files.h"

namespace ostrel::test {

// Records the factory register words decode to in the table link. Every value is
// inside the limits, so showing them changes nothing.
inline constexpr GateModeFields kDefaultGateMode{.LineOutputMode = 0,
                                                 .ShiftDirection = 1,
                                                 .OperationMode = 0,
                                                 .SimulationMode = 0,
                                                 .ROICControlBuf = 1,
                                                 .Speed = 0,
                                                 .EOSOrder = 1,
                                                 .EOSDNTiming = 0,
                                                 .INTB = 0,
                                                 .FCTRL = 1,
                                                 .AG = 3};
inline constexpr GateTimingValueFields kDefaultGateTimingValue{.CPVCAP = 160, .CPVRDY = 30};
inline constexpr GateTimingFields kDefaultGateTiming{.EXPPER = 2500, .SH1 = 0, .CPVtoCPV = 1};
inline constexpr ReadyTimingFields kDefaultReadyTiming{.TransmitStartVLine = 4000, .ELtoRDY = 200};
inline constexpr ELTimingFields kDefaultELTiming{.ELControl = 0, .ELPulseWidth = 10, .ELPeriod = 1000};
inline constexpr ChargeTimingFields kDefaultChargeTiming{.GSCANI = 4, .GLOOP = 7, .SH0 = 60};
inline constexpr IRCustomFields kDefaultIRCustom{.DetectorReady = 0, .DetectorReadyTime = 1000};
// Only LED_RSV1 is set. Setting ReadyToStart as well makes a record the table does not know, which
// encodes to the fresh word 0x70700001: table index 7, with one entry already present.
inline constexpr ReadyCommandFields kDefaultReadyCommand{
    .LED_RSV1 = 1, .LED_RSV0 = 0, .CaptureMemoryTest = 0, .ACT = 0, .HSM = 0, .ReadyToStart = 0};

// The console base is built before the pages and before the constructor body, so state, link and
// ctx are ready for use there.
class RegisterFixture : public ::testing::Test, protected BasicTestConsole<TableLink> {
protected:
    RegisterFixture() {
        state.registerSet = kFactoryRegisterWords;
        const RegisterWords& rs = kFactoryRegisterWords;
        // The words defined must be the ones stored in the state: a word the table lacks would
        // decode to its low 8 bits in every field. Encoding an unchanged record gives back its
        // factory word, so a test can tell an edited register from an untouched one.
        link.define(rs.GateMode, kDefaultGateMode);
        link.define(rs.GateTimingValue, kDefaultGateTimingValue);
        link.define(rs.GateTiming, kDefaultGateTiming);
        link.define(rs.ReadyTiming, kDefaultReadyTiming);
        link.define(rs.ELTiming, kDefaultELTiming);
        link.define(rs.ChargeTiming, kDefaultChargeTiming);
        link.define(rs.IRCustom, kDefaultIRCustom);
        link.define(rs.ReadyCommand, kDefaultReadyCommand);

        // The braced list is evaluated before the loop variable comes into scope, so id(...) in it
        // calls the function, while id in the body is the int.
        for (int id :
             {id(SettingId::LineOutputMode), id(SettingId::ShiftDirection), id(SettingId::SimulationMode),
              id(SettingId::RoicControlBuf), id(SettingId::Speed), id(SettingId::EosOrder), id(SettingId::EosDnTiming),
              id(SettingId::Intb), id(SettingId::Fctrl), id(SettingId::ElControl), id(SettingId::DetectorReady)}) {
            setting_.addList(id, 2);
        }
        setting_.addList(id(SettingId::OperationMode), 3);
        // AG starts at 3, outside the 0 and 1 that the two-entry settings start from.
        setting_.addList(id(SettingId::Ag), 8);
        // These six carry the fields of ReadyCommand; the other registers' lists are on the
        // setting page.
        for (int id : {id(AcquisitionId::LedRsv1), id(AcquisitionId::LedRsv0), id(AcquisitionId::CaptureMemoryTest),
                       id(AcquisitionId::Act), id(AcquisitionId::Hsm), id(AcquisitionId::ReadyToStart)}) {
            acquisition_.addList(id, 2);
        }
        ctx.attachControls(ControlsOf::Setting, setting_);
        ctx.attachControls(ControlsOf::Acquisition, acquisition_);
    }

    // Drive-form path on this test's drives.
    std::filesystem::path host(const std::string& logical) const { return drives.host(logical); }

    MemoryControls setting_;
    MemoryControls acquisition_;
};

}  // namespace ostrel::test
