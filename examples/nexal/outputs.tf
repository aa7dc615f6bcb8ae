output "attachment" {
  description = "The attachment's id."
  value       = zelt_nexal_cloudproject.project.id
}
