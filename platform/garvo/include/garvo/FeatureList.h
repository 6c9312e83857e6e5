// The host feature-switch table. FeatureList is data: FEATURE_LIST_SIZE pointers, each to
// a one-byte switch state (non-zero = on). Every module of the process sees the same table.
// Switches start off. Tests set them with FeatureList_Set, or through the simulated host's
// setting "garvo.feature.<index>" ("0" or "1"), which FeatureList_IsEnabled answers from
// and FeatureList_Refresh copies into the table. The switch bytes are read and written
// atomically; a read never writes them.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#define FEATURE_LIST_SIZE 128

#ifdef __cplusplus
extern "C" {
#endif

extern uint8_t* const FeatureList[FEATURE_LIST_SIZE];

// The setting of that switch when it is present, else the table's switch; the table is not
// changed. False for an index outside the table.
bool FeatureList_IsEnabled(unsigned index);

// Sets one switch; an index outside the table is ignored.
void FeatureList_Set(unsigned index, bool enabled);

// Copies every present "garvo.feature.<index>" setting into the table.
void FeatureList_Refresh(void);

// Turns every switch off.
void FeatureList_Reset(void);

#ifdef __cplusplus
}
#endif
