#!/usr/bin/env python3
"""The time-range presets of a given day, computed with datetime alone:
one "id from to" line per preset, as the time-range test prints them."""
import datetime
import sys


def monday_of(day):
    return day - datetime.timedelta(days=day.weekday())


def first_of(day):
    return day.replace(day=1)


def next_first(day):
    return (first_of(day) + datetime.timedelta(days=32)).replace(day=1)


def presets(today):
    one = datetime.timedelta(days=1)
    week = datetime.timedelta(days=7)
    return [
        (today, today + one),
        (today - one, today),
        (today + one - week, today + one),
        (monday_of(today), monday_of(today) + week),
        (monday_of(today) - week, monday_of(today)),
        (first_of(today), next_first(today)),
        (first_of(first_of(today) - one), first_of(today)),
    ]


def main():
    today = datetime.date.fromisoformat(sys.argv[1])
    for number, (start, end) in enumerate(presets(today)):
        print(f"{number} {start:%Y-%m-%d} 00:00 {end:%Y-%m-%d} 00:00")


main()
