#include "canon/canmat.h"

namespace canon {

thread_local records::CodeMatrix canmat;
thread_local records::IntMatrix colourtab;
thread_local int32_t havecolours = 0;

}  // namespace canon
