def f():
	if x:
		return 1
 def g(): ...
def h():
  pass
