/*
 * Releases a workspace's storage when it is destroyed; the two scratch matrices are freed only if
 * their mem is 1.
 */
#include "linalg/workspace.h"

namespace linalg {

Workspace::~Workspace() {
    infsettv = records::free_code_record(infsettv);
    records::free_mata(arrays);
    records::free_mataw(arrays);
    free_codeword_store(store);
    if (gencopy.mem == 1) gencopy = records::free_code_matrix(gencopy);
    if (incid.mem == 1) incid = records::free_int_matrix(incid);
}

}  // namespace linalg
