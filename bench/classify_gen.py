#!/usr/bin/env python3
"""Writes a code file of random linear codes for the classification benchmark.

    classify_gen.py q n k count seed outfile

Every third code (positions 3, 6, 9, ...) is an equivalent copy of a code
met earlier in the file: its columns are permuted, each column is multiplied
by a random non-zero scalar (q > 2), for GF(4) every second copy also has
x -> x^2 applied to every entry (elements 2 and 3 swapped), and the rows are
remixed by a random invertible k x k matrix.  The other codes are random
k x n generator matrices of full rank k.

The numbers of codes and of originals are printed as "codes originals".
Random originals are almost surely pairwise inequivalent, so the number of
classes to expect is the number of originals; an accidental equivalence
between two originals would lower it, and the generator does not test for it.
"""

import random
import sys


class Field:
    """GF(q) for a prime q, or GF(4) with 2 = x and 3 = x + 1 (x^2 = x + 1)."""

    def __init__(self, q):
        self.q = q
        if q == 4:
            def mul4(a, b):
                r = 0
                for i in range(2):
                    if (b >> i) & 1:
                        r ^= a << i
                if r & 4:
                    r ^= 0b111
                return r
            self.add = [[a ^ b for b in range(4)] for a in range(4)]
            self.mul = [[mul4(a, b) for b in range(4)] for a in range(4)]
        else:
            for d in range(2, q):
                if q % d == 0:
                    sys.exit("q=%d: only primes and 4 are supported" % q)
            self.add = [[(a + b) % q for b in range(q)] for a in range(q)]
            self.mul = [[(a * b) % q for b in range(q)] for a in range(q)]
        self.inv = [0] * q
        self.neg = [0] * q
        for a in range(q):
            for b in range(q):
                if self.mul[a][b] == 1:
                    self.inv[a] = b
                if self.add[a][b] == 0:
                    self.neg[a] = b

    def echelon(self, rows):
        """The reduced echelon form of rows (zero rows dropped) and its pivots."""
        m = [list(r) for r in rows]
        pivots = []
        for c in range(len(m[0]) if m else 0):
            r = len(pivots)
            pivot = next((i for i in range(r, len(m)) if m[i][c] != 0), None)
            if pivot is None:
                continue
            m[r], m[pivot] = m[pivot], m[r]
            inv = self.inv[m[r][c]]
            m[r] = [self.mul[inv][x] for x in m[r]]
            for i in range(len(m)):
                if i != r and m[i][c] != 0:
                    f = self.neg[m[i][c]]
                    m[i] = [self.add[x][self.mul[f][y]] for x, y in zip(m[i], m[r])]
            pivots.append(c)
        return m[:len(pivots)], pivots

    def rank(self, rows):
        return len(self.echelon(rows)[1])

    def full_rank_matrix(self, rng, k, n):
        while True:
            rows = [[rng.randrange(self.q) for _ in range(n)] for _ in range(k)]
            if self.rank(rows) == k:
                return rows

    def product(self, a, b):
        n = len(b[0])
        out = []
        for row in a:
            acc = [0] * n
            for coef, brow in zip(row, b):
                if coef:
                    acc = [self.add[x][self.mul[coef][y]] for x, y in zip(acc, brow)]
            out.append(acc)
        return out


def equivalent_copy(field, rng, code, frobenius):
    k, n = len(code), len(code[0])
    perm = list(range(n))
    rng.shuffle(perm)
    scal = [1 if field.q == 2 else rng.randrange(1, field.q) for _ in range(n)]
    cols = [[field.mul[scal[j]][row[perm[j]]] for j in range(n)] for row in code]
    if frobenius:
        swap = [0, 1, 3, 2]
        cols = [[swap[x] for x in row] for row in cols]
    mix = field.full_rank_matrix(rng, k, k)
    return field.product(mix, cols)


def main():
    if len(sys.argv) != 7:
        sys.exit("usage: classify_gen.py q n k count seed outfile")
    q, n, k, count, seed = (int(x) for x in sys.argv[1:6])
    outfile = sys.argv[6]
    rng = random.Random(seed)
    field = Field(q)
    codes = []
    originals = 0
    copies = 0
    with open(outfile, "w") as out:
        for i in range(1, count + 1):
            if i % 3 == 0:
                src = rng.randrange(len(codes))
                copies += 1
                frob = q == 4 and copies % 2 == 0
                code = equivalent_copy(field, rng, codes[src], frob)
                label = "copy of %d%s" % (src + 1, " frobenius" if frob else "")
            else:
                originals += 1
                code = field.full_rank_matrix(rng, k, n)
                label = "original %d" % originals
            codes.append(code)
            out.write("? %d %d %d %s\n" % (k, n, q, label))
            for row in code:
                out.write("".join(str(x) for x in row) + "\n")
    print(count, originals)


if __name__ == "__main__":
    main()
