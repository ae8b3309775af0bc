#include "proto/outbox_event.hpp"
