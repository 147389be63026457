import os

class A:
    def m(self, x):
        return x

    async def n(self):
        pass

def top(a,
        b):
    """doc
    def not_this(): pass
    """
    def inner():
        return 1
    return inner
def after_ff(): pass
