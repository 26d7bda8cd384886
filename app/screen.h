// The three screens of the ring, in forward order.
#pragma once

enum class Screen { title, processor, clocks };
