..
work
