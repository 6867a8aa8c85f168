#include "canon/canmat.h"

namespace canon {

records::CodeMatrix canmat;
records::IntMatrix colourtab;
int32_t havecolours = 0;

}  // namespace canon
