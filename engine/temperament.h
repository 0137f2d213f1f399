// Temperaments: how far each note of the twelve lies from equal temperament, and the lists'
// names. A4 keeps the frequency of the A4 list in every temperament and key (a tuner sets A
// from a fork, then tempers the rest), so each table is read relative to its A.
#pragma once

#include <cstdint>

#include "protocol.h"

#define QUELLET_ENUM_ROW(name, text) name,
enum Temperament : uint8_t { QUELLET_TEMPERAMENTS(QUELLET_ENUM_ROW) };
enum Key : uint8_t { QUELLET_KEYS(QUELLET_ENUM_ROW) };
#undef QUELLET_ENUM_ROW

constexpr int TEMPERAMENT_COUNT = QUELLET_TEMPERAMENT_COUNT;
constexpr int KEY_COUNT = QUELLET_KEY_COUNT;

#define QUELLET_TEXT_ROW(name, text) text,
inline constexpr const char* TEMPERAMENT_NAMES[] = {QUELLET_TEMPERAMENTS(QUELLET_TEXT_ROW)};
inline constexpr const char* KEY_NAMES[] = {QUELLET_KEYS(QUELLET_TEXT_ROW)};
#undef QUELLET_TEXT_ROW
static_assert(sizeof TEMPERAMENT_NAMES / sizeof *TEMPERAMENT_NAMES == TEMPERAMENT_COUNT);
static_assert(sizeof KEY_NAMES / sizeof *KEY_NAMES == KEY_COUNT);

// Deviations from equal temperament in cents, entry 0 being the temperament's key.
extern const double TEMPERAMENT_CENTS[TEMPERAMENT_COUNT][12];

// How far note `index` (0 is C2; any octave) sounds from equal temperament, in cents, under
// `temperament` built on `key` (0 C .. 11 B), with A at 0. Out-of-range choices are clamped.
double temperedOffsetCents(uint8_t temperament, uint8_t key, uint8_t index);

// The frequency ratio of note `index` to A4: 2^((index - 33)/12 + cents/1200). Under equal
// temperament the cents are 0.0 and the exponent is that of the ratio table, bit for bit.
double temperedRatio(uint8_t temperament, uint8_t key, uint8_t index);
