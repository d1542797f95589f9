/* Detector link library: connection to the panel, register transfer and
 * conversion, ready command, reset, network settings, image buffer and the
 * event handler.
 *
 * Threading contract: every event is delivered on the library's own I/O
 * thread, one at a time and in the order the panel sent them. Image data is
 * written into the registered buffer before the event that reports it. */
#ifndef OSTREL_MODULE_H
#define OSTREL_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum OSTREL_EventKind {
    OSTREL_EVENT_CONNECT_RESULT = 0,
    OSTREL_EVENT_DISCONNECTED = 1,
    OSTREL_EVENT_STATUS_REPORT = 3,
    OSTREL_EVENT_GATEMODE_REPORT = 4,
    OSTREL_EVENT_IMAGE = 11
};

/* Event 0 status values. */
enum OSTREL_ConnectStatus {
    OSTREL_CONNECT_OK = 0,
    OSTREL_CONNECT_FAILED = -1,         /* refused, unreachable or timed out on the network */
    OSTREL_CONNECT_LOGIN_REFUSED = -2,  /* the panel refused the console's password */
    OSTREL_CONNECT_PROTOCOL_ERROR = -3, /* the peer broke the protocol or fell silent during login */
    OSTREL_CONNECT_CANCELLED = -4,      /* OSTREL_Disconnect or OSTREL_Close_Network */
    OSTREL_CONNECT_PANEL_UNPROVEN = -5  /* the peer could not prove it knows the password */
};

/* Image event status values. */
enum OSTREL_ImageStatus {
    OSTREL_IMAGE_PROGRESS = 0,
    OSTREL_IMAGE_DATA = 1,
    OSTREL_IMAGE_BAND = 2,
    OSTREL_IMAGE_FAILED = -1,
    OSTREL_IMAGE_ABORTED = -2
};

/* Register field records: every field is a signed 32-bit integer, in the
 * order the conversions exchange them. */
typedef struct GateModeFields {
    int32_t LineOutputMode;
    int32_t ShiftDirection;
    int32_t OperationMode;
    int32_t SimulationMode;
    int32_t ROICControlBuf;
    int32_t Speed;
    int32_t EOSOrder;
    int32_t EOSDNTiming;
    int32_t INTB;
    int32_t FCTRL;
    int32_t AG;
} GateModeFields;

typedef struct GateTimingValueFields {
    int32_t CPVCAP;
    int32_t CPVRDY;
} GateTimingValueFields;

typedef struct GateTimingFields {
    int32_t EXPPER;
    int32_t SH1;
    int32_t CPVtoCPV;
} GateTimingFields;

typedef struct ReadyTimingFields {
    int32_t TransmitStartVLine;
    int32_t ELtoRDY;
} ReadyTimingFields;

typedef struct ELTimingFields {
    int32_t ELControl;
    int32_t ELPulseWidth;
    int32_t ELPeriod;
} ELTimingFields;

typedef struct ChargeTimingFields {
    int32_t GSCANI;
    int32_t GLOOP;
    int32_t SH0;
} ChargeTimingFields;

typedef struct IRCustomFields {
    int32_t DetectorReady;
    int32_t DetectorReadyTime;
} IRCustomFields;

typedef struct ReadyCommandFields {
    int32_t LED_RSV1;
    int32_t LED_RSV0;
    int32_t CaptureMemoryTest;
    int32_t ACT;
    int32_t HSM;
    int32_t ReadyToStart;
} ReadyCommandFields;

/* Event 3: the panel's register words, in report order. */
typedef struct StatusRecord {
    uint32_t GateMode;
    uint32_t GateTimingValue;
    uint32_t GateTiming;
    uint32_t ReadyTiming;
    uint32_t ELTiming;
    uint32_t ChargeTiming;
    uint32_t ReadyCommand;
    uint32_t IRCustom;
    uint32_t Option;
} StatusRecord;

/* Event 11. Amounts are in bytes. */
typedef struct ImageEventRecord {
    int32_t Status;
    int32_t Total;
    int32_t Offset;
    int32_t Length;
    int32_t Received;
    int32_t EndFlag;
} ImageEventRecord;

/* record: int32_t* for event 0, NULL for 1, StatusRecord* for 3,
 * GateModeFields* for 4, ImageEventRecord* for 11. The record is valid only
 * during the call. */
typedef int (*OSTREL_EventHandler)(int unitId, int kind, void* record, int arg1, int arg2, int arg3);

/* Word value that asks a conversion to encode the record. */
#define OSTREL_ENCODE 0xFFFFFFFFu

int OSTREL_Init_Network(void);
/* Closes every connection and joins the I/O threads; no event is delivered
 * after it returns. Not to be called from the handler. */
void OSTREL_Close_Network(void);
int OSTREL_NetworkCallback(OSTREL_EventHandler handler);

/* Returns a unit id (>= 0) at once, or a negative value when the request is
 * refused outright (bad arguments, no free unit). The outcome of the
 * connection follows as event 0 within a bounded time. */
int OSTREL_Connect(const char* address, int port, const char* user, const char* password, int reserved);
int OSTREL_Disconnect(int unitId);
/* Frames are written from buffer[0]; nothing is ever written at or past
 * buffer[size]. */
int OSTREL_SetImageBuffer(int unitId, unsigned char* buffer, size_t size);
int OSTREL_RequestConfig(int unitId);
int OSTREL_SetConfig(int unitId, uint32_t gateMode, uint32_t gateTimingValue, uint32_t gateTiming, uint32_t readyTiming,
                     uint32_t elTiming, uint32_t chargeTiming, uint32_t irCustom, uint32_t option);
int OSTREL_SetReadyCommand(int unitId, int32_t ledRsv1, int32_t ledRsv0, int32_t captureMemoryTest, int32_t act,
                           int32_t hsm, int32_t readyToStart);
int OSTREL_ResetVision(int unitId);
int OSTREL_SetNetwork(int unitId, const char* address, const char* subnetMask, const char* gateway,
                      const char* dnsServer, int port);

/* word == OSTREL_ENCODE: returns the word encoded from *fields.
 * Any other word: decodes it into *fields; the result is not meaningful. */
uint32_t OSTREL_ChangeToGateMode(GateModeFields* fields, uint32_t word);
uint32_t OSTREL_ChangeToGateTimingValue(GateTimingValueFields* fields, uint32_t word);
uint32_t OSTREL_ChangeToGateTiming(GateTimingFields* fields, uint32_t word);
uint32_t OSTREL_ChangeToReadyTiming(ReadyTimingFields* fields, uint32_t word);
uint32_t OSTREL_ChangeToELTiming(ELTimingFields* fields, uint32_t word);
uint32_t OSTREL_ChangeToChargeTiming(ChargeTimingFields* fields, uint32_t word);
uint32_t OSTREL_ChangeToIRCustom(IRCustomFields* fields, uint32_t word);
uint32_t OSTREL_ChangeToReadyCommand(ReadyCommandFields* fields, uint32_t word);

#ifdef __cplusplus
}
#endif

#endif
