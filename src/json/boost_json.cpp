// Boost.JSON, which every JSON text of the program is read and written with,
// used without its compiled library: its sources are built into the program
// here, once.
#include <boost/json/src.hpp>
