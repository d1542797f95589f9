/*
 * Describes the dialog for entering network addresses and a port as constant data and returns it
 * by reference.
 */
#include "template_data.h"

namespace ostrel::templates {

namespace {
using K = ControlKind;
using N = NetworkId;

// Rows are 18 units apart, with labels 2 units below the tops of their fields: 14 and 16, 32 and
// 34, down to 86 and 88. A sixth field at y 104 would end at 117, still inside the height of 127.
// Control numbers are local to the dialog: 1037 is the subnet mask here and the port field on the
// setting page.
constexpr ControlTemplate kControls[] = {
    {id(N::Ok), K::DefaultPushButton, "OK", {186, 14, 50, 14}, kGroupStart},
    {id(N::Cancel), K::PushButton, "Cancel", {186, 32, 50, 14}, 0},
    {kNoControlId, K::StaticText, "IP Address", {14, 16, 60, 8}, kGroupStart},
    {kNoControlId, K::StaticText, "Subnet Mask", {14, 34, 60, 8}, 0},
    {kNoControlId, K::StaticText, "Default Gateway", {14, 52, 60, 8}, 0},
    {kNoControlId, K::StaticText, "DNS Server", {14, 70, 60, 8}, 0},
    {kNoControlId, K::StaticText, "TCP Port", {14, 88, 60, 8}, 0},
    {id(N::IpAddress), K::IpAddress, "", {80, 14, 90, 13}, kGroupStart},
    {id(N::SubnetMask), K::IpAddress, "", {80, 32, 90, 13}, 0},
    {id(N::Gateway), K::IpAddress, "", {80, 50, 90, 13}, 0},
    {id(N::DnsServer), K::IpAddress, "", {80, 68, 90, 13}, 0},
    {id(N::TcpPort), K::Edit, "", {80, 86, 90, 13}, kBorder | kAutoHScroll},
};

constexpr DialogTemplate kTemplate{
    .id = id(TemplateId::Network),
    .caption = "Set Network Info",
    .width = 243,
    .height = 127,
    .fontName = kDialogFont,
    .fontPointSize = kDialogFontSize,
    .flags = kCloseBox,
    .controls = kControls,
};
}  // namespace

const DialogTemplate& network() {
    return kTemplate;
}

}  // namespace ostrel::templates
