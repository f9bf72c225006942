// Boost.JSON, which the registry's text reads and writes with, used without its
// compiled library: its sources are built into the program here, once.
#include <boost/json/src.hpp>
