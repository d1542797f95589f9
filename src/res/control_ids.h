#pragma once
// Readable names for the dialog templates, their controls and the string
// resources. Every control id of a template is named here and nowhere else.
#include <type_traits>

namespace ostrel {

// Controls that are never addressed (labels, most group boxes) carry this id.
inline constexpr int kNoControlId = -1;

template <class E>
requires std::is_enum_v<E>
constexpr int id(E e) {
    return static_cast<int>(e);
}

enum class TemplateId : int {
    About = 100,
    Console = 102,
    Acquisition = 129,
    Calibration = 131,
    Network = 132,
    Setting = 133,
    Login = 136,
    Patient = 137,
};

enum class ResourceId : int {
    ApplicationIcon = 128,
    TabBitmap = 135,
};

enum class StringId : int {
    AboutMenu = 101,
    SocketInitFailed = 103,
};

// Both OK and Cancel keep the platform's standard command numbers.
enum class AboutId : int {
    Ok = 1,
    Version = 1200,  // the program's version, filled in when the box opens
};

enum class ConsoleId : int {
    Quit = 1,
    ImageView = 1000,
    PixelReadout = 1001,
    EventLog = 1002,
    Tabs = 1003,
    ReadRegister = 1004,
    WriteRegister = 1005,
    Default = 1006,
    SaveValue = 1007,
    LoadValue = 1008,
    Admin = 1074,
    ExamSummary = 1075,  // the exam under way, under the event log
};

enum class AcquisitionId : int {
    CaptureMemoryTest = 1005,
    Normalization = 1006,
    NormalizationButton = 1007,
    Progress = 1008,
    F7 = 1009,
    OffsetCorrection = 1010,
    BpmCorrection = 1011,
    FileName = 1012,
    Browse = 1013,
    Acquisition = 1014,
    Reset = 1015,
    ImageFolder = 1016,
    AcquisitionTime = 1017,
    LedRsv0 = 1018,
    LedRsv1 = 1019,
    ReadyToStart = 1020,
    GFilter = 1021,
    FullLoadImage = 1022,
    GainCorrection = 1064,
    F6 = 1075,
    F5 = 1076,
    F4 = 1077,
    F3 = 1078,
    F2 = 1079,
    F1 = 1080,
    F0 = 1081,
    Act = 1082,
    Hsm = 1083,
    Rotate0 = 1084,
    Rotate90 = 1085,
    Rotate180 = 1086,
    Rotate270 = 1087,
    NormalizationGroup = 1110,
};

// The Option check boxes F0..F7 by bit number (their ids are not in bit order).
constexpr int optionBoxId(int bit) {
    constexpr AcquisitionId kBoxes[8] = {AcquisitionId::F0, AcquisitionId::F1, AcquisitionId::F2, AcquisitionId::F3,
                                         AcquisitionId::F4, AcquisitionId::F5, AcquisitionId::F6, AcquisitionId::F7};
    return bit >= 0 && bit < 8 ? id(kBoxes[bit]) : kNoControlId;
}

enum class CalibrationId : int {
    GetBright = 1021,
    GetDark = 1022,
    DeleteBright = 1023,
    BrightList = 1024,
    BrightHigh = 1025,
    BrightLow = 1026,
    DarkHigh = 1027,
    DarkLow = 1028,
    BpmGenerate = 1029,
    BrightText = 1030,
    ContrastText = 1031,
    BrightControl = 1032,
    ContrastControl = 1033,
    SaveBmp = 1034,
    BmpPath = 1035,
    DarkStatus = 1036,
    BpmStatus = 1037,
    DarkAverage = 1071,
    DarkAverageResult = 1072,
    DarkFrameCount = 1073,
    FramesPerCaptureLabel = 1074,
    FramesPerCapture = 1075,
    CaptureProgress = 1076,
};

enum class NetworkId : int {
    Ok = 1,
    Cancel = 2,
    IpAddress = 1036,
    SubnetMask = 1037,
    Gateway = 1038,
    DnsServer = 1039,
    TcpPort = 1065,
};

enum class SettingId : int {
    Disconnect = 1022,
    Reset = 1023,
    SetNetwork = 1024,
    Initial = 1025,
    Port = 1037,
    Connect = 1038,
    CpvCap = 1039,
    CpvToCpv = 1040,
    CpvRdy = 1041,
    Sh0 = 1042,
    TransmitStartVLine = 1043,
    ElToRdy = 1044,
    Expper = 1045,
    Gscani = 1046,
    Gloop = 1047,
    ElControl = 1048,
    ElPulseWidth = 1049,
    ElPeriod = 1050,
    OperationMode = 1051,
    Speed = 1052,
    Ag = 1053,
    Intb = 1054,
    Fctrl = 1055,
    LineOutputMode = 1056,
    ShiftDirection = 1057,
    SimulationMode = 1058,
    RoicControlBuf = 1059,
    EosOrder = 1060,
    EosDnTiming = 1061,
    TimeUnit = 1062,  // no code uses it
    PanelAddress = 1063,
    DetectorReady = 1064,
    DetectorReadyTime = 1065,
    Sh1 = 1066,
    HiddenValue = 1067,  // bound to a data-exchange value, never shown
    TimingChart = 1091,
    CpvCapLabel = 1093,
    CpvCapUnit = 1094,
    CpvToCpvLabel = 1095,
    CpvToCpvUnit = 1096,
    CpvRdyLabel = 1097,
    CpvRdyUnit = 1098,
    Sh0Label = 1099,
    Sh1Label = 1100,
    ShUnit = 1101,
    ElToRdyLabel = 1102,
    ElToRdyUnit = 1103,
    GscaniLabel = 1104,
    GscaniUnit = 1105,
    GloopLabel = 1106,
    GloopUnit = 1107,
    MicrosecondGroup = 1108,
    MillisecondGroup = 1109,
};

enum class LoginId : int {
    Login = 1,
    AdministratorMode = 1066,
    UserMode = 1067,
    Password = 1068,
    Id = 1069,
    Cancel = 1070,
};

// The Patient page: the exam from the worklist or typed, the servers and each kept image's way to the archives.
enum class PatientId : int {
    Query = 1100,
    WorklistList = 1101,
    Pick = 1102,
    PatientName = 1103,
    PatientIdText = 1104,
    BirthDate = 1105,
    Sex = 1106,
    StartUnscheduled = 1107,
    EndExam = 1108,
    CurrentExam = 1109,
    Server = 1110,
    TestServer = 1111,
    Status = 1112,
    ImageList = 1113,
    Retry = 1114,
};

}  // namespace ostrel
