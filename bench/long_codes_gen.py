#!/usr/bin/env python3
"""Writes a code file of long linear codes for the benchmark of long codes.

    long_codes_gen.py q n k count seed kind outfile

Writes `count` originals, each followed by one equivalent copy: its columns
permuted, each column multiplied by a random non-zero scalar (q > 2), for
GF(4) the odd-numbered copies (the first, third, ...) also with x -> x^2
applied to every entry (elements 2 and 3 swapped), and the rows remixed by a
random invertible k x k matrix.  GF(4) elements are numbered 0, 1, 2 = x,
3 = x + 1 with x^2 = x + 1, as in classify_gen.py, whose field this uses.

The originals are of one kind:
  random   random k x n generator matrices of full rank k;
  qc2      quasi-cyclic of index 2: n = 2m, the coordinates in 2 blocks of
           m; the rows are the m simultaneous cyclic shifts (every block
           shifted by the same amount) of k/m random vectors, drawn again
           until the k rows have rank k;
  qc4      the same with 4 blocks of m = n/4;
  hullH    (H a number, e.g. hull4) random codes whose hull has dimension
           at least H (almost always exactly H): a random self-orthogonal
           code of dimension H (under the form x.y over GF(2) and GF(3),
           the Hermitian one x.y^2 over GF(4)) and k - H random vectors
           orthogonal to it.

The label of each code says what it is and the dimension of its hull (the intersection with its dual), which decides how the program
canonises a long code.  The numbers of codes and of originals are printed
as "codes originals".  Random originals are almost surely pairwise
inequivalent, so the number of classes to expect is the number of
originals; the generator does not test for an accidental equivalence.
"""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from classify_gen import Field, equivalent_copy  # noqa: E402


def transpose(rows):
    return [list(col) for col in zip(*rows)]


def hull_dimension(field, code):
    """k - rank(G conj(G)^T): the dimension of the code meet its dual."""
    gram = field.product(code, transpose([[conj(field, x) for x in row] for row in code]))
    return len(code) - field.rank(gram)


def conj(field, a):
    return field.mul[a][a] if field.q == 4 else a


def form(field, x, y):
    s = 0
    for a, b in zip(x, y):
        s = field.add[s][field.mul[a][conj(field, b)]]
    return s


def orthogonal_vector(field, rng, n, basis, pivots):
    """A random vector orthogonal to every row of the echelon basis: free
    entries at random, each pivot entry solving its row's equation."""
    x = [rng.randrange(field.q) for _ in range(n)]
    for p in pivots:
        x[p] = 0
    for row, p in zip(basis, pivots):
        s = form(field, x, row)
        x[p] = field.neg[s]
    return x


def with_hull(field, rng, n, k, h):
    if not 0 <= h <= k or 2 * h > n:
        sys.exit("hull%d: need hull <= k and 2 * hull <= n" % h)
    hull, pivots = [], []
    while len(hull) < h:
        x = orthogonal_vector(field, rng, n, hull, pivots)
        if form(field, x, x) == 0 and field.rank(hull + [x]) > len(hull):
            hull, pivots = field.echelon(hull + [x])
    rows = [list(r) for r in hull]
    while len(rows) < k:
        x = orthogonal_vector(field, rng, n, hull, pivots)
        if field.rank(rows + [x]) > len(rows):
            rows.append(x)
    return rows


def quasi_cyclic(field, rng, n, k, index):
    if n % index != 0:
        sys.exit("qc%d: n=%d is not a multiple of %d" % (index, n, index))
    m = n // index
    if k % m != 0:
        sys.exit("qc%d: k=%d is not a multiple of the block length %d" % (index, k, m))
    while True:
        rows = []
        for _ in range(k // m):
            gen = [rng.randrange(field.q) for _ in range(n)]
            blocks = [gen[b * m:(b + 1) * m] for b in range(index)]
            for s in range(m):
                row = []
                for block in blocks:
                    row.extend(block[(j - s) % m] for j in range(m))
                rows.append(row)
        if field.rank(rows) == k:
            return rows


def main():
    if len(sys.argv) != 8:
        sys.exit("usage: long_codes_gen.py q n k count seed kind outfile")
    q, n, k, count, seed = (int(x) for x in sys.argv[1:6])
    kind, outfile = sys.argv[6], sys.argv[7]
    if q not in (2, 3, 4):
        sys.exit("q=%d: only 2, 3 and 4" % q)
    if not 0 < k <= n:
        sys.exit("need 0 < k <= n")
    if kind not in ("random", "qc2", "qc4") and not (kind.startswith("hull") and kind[4:].isdigit()):
        sys.exit("kind %s: random, qc2, qc4 or hullH" % kind)
    rng = random.Random(seed)
    field = Field(q)
    with open(outfile, "w") as out:
        for i in range(1, count + 1):
            if kind == "random":
                code = field.full_rank_matrix(rng, k, n)
            elif kind.startswith("hull"):
                code = with_hull(field, rng, n, k, int(kind[4:]))
            else:
                code = quasi_cyclic(field, rng, n, k, int(kind[2:]))
            hull = " hull %d" % hull_dimension(field, code)
            frob = q == 4 and i % 2 == 1
            copy = equivalent_copy(field, rng, code, frob)
            label = "%s original %d%s" % (kind, i, hull)
            for text, rows in ((label, code),
                               ("copy of %d%s" % (i, " frobenius" if frob else ""), copy)):
                out.write("? %d %d %d %s\n" % (k, n, q, text))
                for row in rows:
                    out.write("".join(str(x) for x in row) + "\n")
    print(2 * count, count)


if __name__ == "__main__":
    main()
