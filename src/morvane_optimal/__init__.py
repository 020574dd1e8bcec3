"""The optimal plan of a transportation problem, from morvane's own functions."""
