# Recursive lists: cons cells as pairs, built, mapped, filtered, reversed and sorted.

# A list is None (empty) or a pair (first, rest).


def cons(value, rest):
    return (value, rest)


def numbers(n, seed):
    """n pseudo-random values below 1000."""
    if n == 0:
        return None
    return cons(seed % 1000, numbers(n - 1, (seed * 75 + 74) % 65537))


def count(lst):
    return 0 if lst is None else 1 + count(lst[1])


def total(lst):
    return 0 if lst is None else lst[0] + total(lst[1])


def map_list(f, lst):
    if lst is None:
        return None
    return cons(f(lst[0]), map_list(f, lst[1]))


def keep(test, lst):
    if lst is None:
        return None
    if test(lst[0]):
        return cons(lst[0], keep(test, lst[1]))
    return keep(test, lst[1])


def reverse_onto(lst, acc):
    if lst is None:
        return acc
    return reverse_onto(lst[1], cons(lst[0], acc))


def halves(lst):
    """Splits a list into two of alternate values."""
    a = b = None
    while lst is not None:
        a = cons(lst[0], a)
        lst = lst[1]
        if lst is not None:
            b = cons(lst[0], b)
            lst = lst[1]
    return a, b


def merge(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] <= b[0]:
        return cons(a[0], merge(a[1], b))
    return cons(b[0], merge(a, b[1]))


def sort_list(lst):
    if lst is None or lst[1] is None:
        return lst
    a, b = halves(lst)
    return merge(sort_list(a), sort_list(b))


def nth(lst, n):
    return lst[0] if n == 1 else nth(lst[1], n - 1)


checksum = 0
for trial in range(1, 501):
    lst = numbers(400, trial)
    doubled = map_list(lambda x: x * 2 + 1, lst)
    odd = keep(lambda x: x % 2 == 1, lst)
    ordered = sort_list(lst)
    backwards = reverse_onto(ordered, None)
    checksum = (checksum + count(lst) + total(doubled) + count(odd)
                + nth(ordered, 200) + nth(backwards, 1)) % 1000000
print(checksum, nth(ordered, 1), nth(ordered, 400))
