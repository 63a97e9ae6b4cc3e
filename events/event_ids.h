// Simulator events the handler acts on or sends, by id.
#pragma once

#include <stdint.h>

// Handled.
constexpr uint32_t EVENT_SPOILER_INTERLOCK_57 = 0x10022;
constexpr uint32_t EVENT_SPOILER_INTERLOCK_50 = 0x10035;
constexpr uint32_t EVENT_SPOILERS_OFF_TOGGLE = 0x10211;  // also sent, by the 50 % interlock
constexpr uint32_t EVENT_RESEND_REQUEST = 0x10356;
constexpr uint32_t EVENT_TARGET_PREVIOUS = 0x10485;
constexpr uint32_t EVENT_TARGET_NEXT = 0x10486;
constexpr uint32_t EVENT_CONFIG_PRESET = 0x1049F;
constexpr uint32_t EVENT_DUMP_SWITCH = 0x11100;

// Sent.
constexpr uint32_t EVENT_SPOILER_INTERLOCK_57_ANSWER = 0x10210;
constexpr uint32_t EVENT_RESENT = 0x10355;
constexpr uint32_t EVENT_RESENT_VALUE = 3;

// Sent to the cockpit gauges that own these switches, which toggle them.
constexpr uint32_t EVENT_ALTERNATOR_LINE_SWITCH = 0x1100F;
constexpr uint32_t EVENT_CONVERTISSEUR_SWITCH = 0x11010;
constexpr uint32_t EVENT_ADF1_SWITCH = 0x11011;
constexpr uint32_t EVENT_COM1_SWITCH = 0x11012;
constexpr uint32_t EVENT_NAV1_SWITCH = 0x11013;
constexpr uint32_t EVENT_NAV2_SWITCH = 0x11014;
constexpr uint32_t EVENT_XPDR_SWITCH = 0x11015;
