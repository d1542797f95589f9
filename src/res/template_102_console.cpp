/*
 * Lays out the main window as a constant table of controls and hands it out by reference. The
 * image, its readout and the event log fill the left column, x 5 to 330; the tab control and most
 * buttons fill the right, x 336 to 616. The exam line runs below both.
 */
#include "template_data.h"

namespace ostrel::templates {

namespace {
using K = ControlKind;

// Group boxes are separate rows, not parents of what they frame: "About Register" spans y 348 to
// 386 around buttons at y 362 to 378, so moving a button means checking its frame by hand.
constexpr ControlTemplate kControls[] = {
    {id(ConsoleId::ImageView), K::StaticFrame, "", {5, 6, 325, 301}, 0},
    {id(ConsoleId::PixelReadout), K::Edit, "", {5, 309, 325, 13}, kAutoHScroll | kBorder},
    {id(ConsoleId::EventLog), K::ListView, "", {5, 325, 325, 98}, kBorder},
    {id(ConsoleId::Quit), K::DefaultPushButton, "QUIT", {537, 390, 58, 31}, 0},
    {id(ConsoleId::Tabs), K::TabControl, "", {336, 6, 280, 340}, 0},
    {id(ConsoleId::ReadRegister), K::DefaultPushButton, "Read Register", {341, 362, 61, 16}, 0},
    {id(ConsoleId::WriteRegister), K::DefaultPushButton, "Write Register", {410, 362, 61, 16}, 0},
    {id(ConsoleId::Default), K::DefaultPushButton, "Default", {480, 362, 61, 16}, 0},
    {id(ConsoleId::SaveValue), K::DefaultPushButton, "Save Value", {347, 398, 61, 16}, 0},
    {id(ConsoleId::LoadValue), K::DefaultPushButton, "Load Value", {441, 399, 61, 16}, 0},
    {kNoControlId, K::GroupBox, "About Register", {336, 348, 280, 38}, 0},
    {kNoControlId, K::GroupBox, "About Parameter value", {336, 388, 187, 34}, 0},
    {id(ConsoleId::Admin), K::DefaultPushButton, "Admin", {553, 362, 50, 16}, 0},
    {id(ConsoleId::ExamSummary), K::StaticText, "No exam", {7, 428, 609, 9}, 0},
};

// Without kChildDialog this is a window of its own; the flags ask for a taskbar button but no
// close box.
constexpr DialogTemplate kTemplate{
    .id = id(TemplateId::Console),
    .caption = "Ostrel Master",
    .width = 624,
    .height = 440,
    .fontName = kDialogFont,
    .fontPointSize = kDialogFontSize,
    .flags = kTaskbarButton,
    .controls = kControls,
};
}  // namespace

const DialogTemplate& console() {
    return kTemplate;
}

}  // namespace ostrel::templates
