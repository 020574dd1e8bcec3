"""The transportation methods step by step, as a classroom shows them."""
