"""The Python module against known codes, the command line on the same
file, maps checked by applying them in Python, and bad input."""
import itertools
import os
import subprocess

import numpy
import pytest

import equivalence


def cyclic(g, n):
    k = n - len(g) + 1
    return [[0] * s + list(g) + [0] * (n - len(g) - s) for s in range(k)]


def extended(rows, q):
    return [r + [(-sum(r)) % q] for r in rows]


HAMMING = cyclic([1, 1, 0, 1], 7)
GOLAY = extended(cyclic([1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1], 23), 2)
HEXACODE = [[1, 0, 0, 1, 2, 2], [0, 1, 0, 2, 1, 2], [0, 0, 1, 2, 2, 1]]


# GF(4) with 2 = w, 3 = w + 1 = w^2; prime fields by residues.
def mul(a, b, q):
    if q != 4:
        return a * b % q
    if a == 0 or b == 0:
        return 0
    return (a - 1 + b - 1) % 3 + 1


def add(a, b, q):
    return a ^ b if q == 4 else (a + b) % q


def span(rows, q):
    words = set()
    for coef in itertools.product(range(q), repeat=len(rows)):
        w = [0] * len(rows[0])
        for c, r in zip(coef, rows):
            w = [add(x, mul(c, y, q), q) for x, y in zip(w, r)]
        words.add(tuple(w))
    return words


def apply(m, rows, q):
    perm, scale, frob = m
    out = []
    for r in rows:
        w = [0] * len(r)
        for i, x in enumerate(r):
            for _ in range(frob):
                x = mul(x, x, q)  # x -> x^2 in GF(4)
            w[perm[i]] = mul(scale[i], x, q)
        out.append(w)
    return out


@pytest.mark.parametrize(
    "rows,q,order,d,nonzero",
    [
        (HAMMING, 2, 168, 3, {0: 1, 3: 7, 4: 7, 7: 1}),
        (GOLAY, 2, 244823040, 8, {0: 1, 8: 759, 12: 2576, 16: 759, 24: 1}),
        (HEXACODE, 4, 2160, 4, {0: 1, 4: 45, 6: 18}),
    ],
)
def test_known_codes(rows, q, order, d, nonzero):
    got_order, gens, orbits = equivalence.automorphism_group(rows, q)
    assert got_order == order and isinstance(got_order, int)
    assert orbits == [tuple(range(len(rows[0])))]
    if q != 2 or len(rows[0]) <= 8:
        words = span(rows, q)
        for g in gens:
            assert span(apply(g, rows, q), q) == words
    assert equivalence.min_distance(rows, q) == d
    spectrum = equivalence.weight_distribution(rows, q)
    assert {w: c for w, c in enumerate(spectrum) if c} == nonzero


def test_huge_group_order_is_an_exact_int():
    repetition = [[1] * 30]
    order, _, _ = equivalence.automorphism_group(repetition, 2)
    import math
    assert order == math.factorial(30)


def test_maps_and_numpy():
    rng = numpy.random.default_rng(5)
    for q in (2, 3, 4, 5):
        a = rng.integers(0, q, size=(3, 7))
        perm = tuple(int(x) for x in rng.permutation(7))
        scale = tuple(int(x) for x in rng.integers(1, q, size=7))
        b = apply((perm, scale, 0), a.tolist(), q)[::-1]
        m = equivalence.equivalent(a, b, q)
        assert m is not None
        assert span(apply(m, a.tolist(), q), q) == span(b, q)
        form_a = equivalence.canonical_form(a, q)
        form_b = equivalence.canonical_form(b, q)
        assert form_a[0] == form_b[0] and form_a[1] == form_b[1]
        assert span(apply(form_a[2], a.tolist(), q), q) == span(form_a[0], q)
        assert equivalence.apply(m, a, q) == apply(m, a.tolist(), q)
        class_of, maps = equivalence.classify([a, b, [[1] * 7]], q, workers=2)
        assert class_of == [0, 0, 2]
        assert span(apply(maps[1], b, q), q) == span(a.tolist(), q)


def test_same_results_as_the_command_line(tmp_path):
    text = "? 2 4 3 a\n1012\n0111\n? 2 4 3 b\n0111\n1012\n? 2 4 3 c\n1000\n0100\n? 2 5 2 d\n11000\n00111\n"
    path = tmp_path / "codes.txt"
    path.write_text(text)
    codes = equivalence.read_code_file(str(path))
    assert [(q, label) for _, q, label in codes] == [(3, "a"), (3, "b"), (3, "c"), (2, "d")]
    assert equivalence.read_codes(text) == codes
    # Codes as read, each over its own field, classified in one call.
    class_of, _ = equivalence.classify(codes, workers=2)
    assert class_of == [0, 0, 2, 3]
    program = os.environ["EQ_PROGRAM"]
    subprocess.run([program, "distance", "codes.txt", "-o", "dist.txt"], cwd=tmp_path, check=True,
                   capture_output=True)
    lines = (tmp_path / "dist.txt").read_text().split("\n")
    for (rows, q, _), line in zip(codes, lines):
        assert line.split()[4] == "d=%d" % equivalence.min_distance(rows, q)
    subprocess.run([program, "batch", "codes.txt", "-o", "groups.txt"], cwd=tmp_path, check=True,
                   capture_output=True)
    groups = [line.split("G=")[1].strip() for line in (tmp_path / "groups.txt").read_text().split("\n")
              if line.startswith("G=")]
    kept = [codes[0], codes[2], codes[3]]
    assert groups == [str(equivalence.automorphism_group(rows, q)[0]) for rows, q, _ in kept]


@pytest.mark.parametrize(
    "matrix,q,message",
    [
        ([[1, 0], [0, 1]], 6, "the field size q=6 is not supported"),
        ([[1, 0], [0, 3]], 3, "row 2, entry 2 is not below q=3"),
        ([[1, 0], [0]], 3, "row 2 has 1 entries; row 1 has 2"),
        ([[1, -1]], 3, "row 1, entry 2: -1 is no field element"),
        ([[1, 10 ** 30]], 5, "row 1, entry 2 is not below q=5"),
        ("10", 2, "a matrix is a list of rows of ints"),
        ([[1, "a"]], 2, "row 1, entry 2 is not an int"),
    ],
)
def test_bad_input_raises(matrix, q, message):
    with pytest.raises(ValueError, match=message):
        equivalence.canonical_form(matrix, q)


def test_bad_files_raise_the_command_lines_line(tmp_path):
    path = tmp_path / "bad.txt"
    path.write_text("? 1 3 2 x\n012\n")
    with pytest.raises(ValueError) as err:
        equivalence.read_code_file(str(path))
    program = os.environ["EQ_PROGRAM"]
    cli = subprocess.run([program, "distance", str(path), "-o", "out"], cwd=tmp_path, capture_output=True,
                         text=True)
    assert cli.stderr == "equivalence: %s\n" % err.value.args[0]
    with pytest.raises(ValueError, match="does not exist"):
        equivalence.read_code_file(str(tmp_path / "missing.txt"))


def test_counts_beyond_64_bits_are_exact_ints():
    # The even-weight code of length 72: A_w = C(72, w) for even w, up to
    # C(72, 36) > 2^64, counted through its dual of dimension 1.
    import math
    rows = [[1 if j in (i, i + 1) else 0 for j in range(72)] for i in range(71)]
    spectrum = equivalence.weight_distribution(numpy.array(rows), 2)
    assert spectrum == [math.comb(72, w) if w % 2 == 0 else 0 for w in range(73)]
    assert spectrum[36] > 2 ** 64


# The Fano plane: lines as rows over the points 0..6.
FANO = [[0, 1, 3], [1, 2, 4], [2, 3, 5], [3, 4, 6], [4, 5, 0], [5, 6, 1], [6, 0, 2]]


def test_canonical_labelling_of_a_zero_one_matrix():
    base = equivalence.canonical_labelling(7, FANO)
    assert base["order"] == 168
    assert base["orbits"] == [tuple(range(7))]
    # The labelling takes the input onto the canonical matrix, and every
    # generator maps the input onto itself.
    entries = {(r, c) for r, row in enumerate(FANO) for c in row}
    place = {c: j for j, c in enumerate(base["columns"])}
    assert {(i, place[c]) for i, r in enumerate(base["rows"]) for c in FANO[r]} == \
        {(i, c) for i, row in enumerate(base["ones"]) for c in row}
    for cols, rows in base["generators"]:
        assert {(rows[r], cols[c]) for r, c in entries} == entries
    # A permuted copy (as numpy arrays) has the same canonical matrix.
    cp, rp = [3, 6, 0, 5, 1, 4, 2], [4, 0, 6, 2, 5, 1, 3]
    moved = [None] * 7
    for r, row in enumerate(FANO):
        moved[rp[r]] = numpy.array([cp[c] for c in row])
    copy = equivalence.canonical_labelling(7, moved)
    assert (copy["ones"], copy["hash"]) == (base["ones"], base["hash"])
    # A point of its own colour: its stabiliser, of order 24.
    assert equivalence.canonical_labelling(7, FANO, colours=[0, 0, 0, 1, 0, 0, 0])["order"] == 24


@pytest.mark.parametrize(
    "columns, ones, colours, message",
    [
        (-1, [], None, "a matrix cannot have -1 columns"),
        (3, [[0, 3]], None, "row 0 has a 1 in column 3, outside 0..2"),
        (3, [[1], [10 ** 30]], None, "row 1 has a 1 in column 1000000000000000000000000000000, outside 0..2"),
        (3, [[1]], [1, 2], "there are 2 colours for 3 columns"),
        (3, "01", None, "the 1-entries are a list of rows"),
        (3, [5], None, "row 0 is not a list of columns"),
    ],
)
def test_bad_zero_one_matrices_raise(columns, ones, colours, message):
    with pytest.raises(ValueError, match=message):
        equivalence.canonical_labelling(columns, ones, colours)
