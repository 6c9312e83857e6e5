// The Smeld SMART library: reads the health parameters of a disk device.
// Every call returns SMART_OK (0) on success and one of the other codes on failure.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SMART_OK = 0,
  SMART_NO_DEVICE = 1,       // no such device
  SMART_IO_ERROR = 2,        // the device did not answer
  SMART_BAD_ARGUMENT = 3,    // a null name, handle or bundle
  SMART_NOT_INITIALIZED = 4  // smart_init was not called
};

enum { SMART_PARAM_COUNT = 19 };

enum {
  SMART_VALUE_VALID = 0x1,
  SMART_WORST_VALID = 0x2,
  SMART_THRESHOLD_VALID = 0x4
};

typedef struct smart_param {
  uint64_t value;
  uint64_t worst;
  uint64_t threshold;
  uint64_t raw;
  uint8_t valid;
  uint8_t reserved[7];
} smart_param_t;

typedef struct smart_param_bundle {
  smart_param_t params[SMART_PARAM_COUNT];
} smart_param_bundle_t;

typedef struct smart_device* smart_handle_t;

int smart_init(void);
void smart_cleanup(void);
int smart_open(const char* device, smart_handle_t* handle);
int smart_get_param_bundle(smart_handle_t handle, smart_param_bundle_t* bundle);
int smart_close(smart_handle_t handle);

#ifdef __cplusplus
}
#endif
